#include "domain/lum_observer.h"

#include <cstddef>

void LumSubject::Notify(void* arg)
{
    // By index: an observer may attach another while it is being told.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->OnNotify(this, arg);
}
