#include "bridge/session_keeper.h"

#include <algorithm>
#include <string_view>

namespace {

using seconds = std::chrono::duration<double>;

// Written at least this often while the scan moves on, finds or not, so
// that the point reached is never far behind.
constexpr seconds write_every{2.0};
// Putting a session of a million finds into words takes a while, on the
// scan's thread: that part never takes more than about a tenth of the scan.
constexpr double build_share = 10.0;

} // namespace

session_keeper::session_keeper(std::string path, const device_node* source, const device_node* before,
                               std::string types, scan_session earlier)
    : path_(std::move(path)), source_(source), before_(before), types_(std::move(types)), earlier_(std::move(earlier))
{
    fingerprint_ = fingerprint_of(source);
    if (!earlier_.types.empty())
        types_ = earlier_.types;
    reached_ = reached_before_ = earlier_.reached;
    finds_ = handed_finds_ = earlier_.finds.size();
    handed_at_ = std::chrono::steady_clock::now();
    writer_ = std::thread([this] { write_in_background(); });
}

session_keeper::~session_keeper()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void session_keeper::found(const found_file* file)
{
    ++found_[file->parent];
    ++finds_;
}

void session_keeper::reached(uint64_t position)
{
    const uint64_t into = std::min(position - std::min(position, source_->start_offset), source_->size);
    if (into <= reached_)
        return;
    reached_before_ = reached_;
    settled_before_ = std::move(settled_);
    reached_ = into;
    // The finds so far are those of the chunks before this boundary.
    settled_ = found_;
    const auto now = std::chrono::steady_clock::now();
    const bool due = finds_ != handed_finds_ || now - handed_at_ >= write_every;
    if (!due || now - handed_at_ < build_share * build_took_)
        return;
    std::string text = session_text(session_now(false, {}));
    handed_at_ = std::chrono::steady_clock::now();
    build_took_ = handed_at_ - now;
    handed_finds_ = finds_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(text);  // one not yet written is out of date
    }
    wake_.notify_all();
}

std::string session_keeper::finish(bool finished, bool lost, const std::vector<unreadable_range>& unreadable)
{
    if (finished) {
        reached_ = source_->size;
        settled_ = found_;
    } else if (lost) {
        reached_ = reached_before_;
        settled_ = settled_before_;
    }
    std::string text = session_text(session_now(finished, unreadable));
    std::unique_lock<std::mutex> lock(mutex_);
    // Not behind a write still in hand: the last word is this one.
    pending_ = std::move(text);
    wake_.notify_all();
    wake_.wait(lock, [this] { return !pending_ && !writing_; });
    return error_;
}

void session_keeper::prepend_earlier(device_node* source)
{
    prepend_finds(source, before_, earlier_.finds);
    prepended_ = true;
}

scan_session session_keeper::session_now(bool finished, const std::vector<unreadable_range>& unreadable) const
{
    scan_session session;
    session.source = fingerprint_;
    session.types = types_;
    session.reached = reached_;
    session.finished = finished;
    if (!prepended_) {
        session.finds = finds_below(source_, before_, &earlier_.finds, &settled_);
    } else {
        // Each folder begins with the earlier finds of its name, then this
        // scan's, of which those before the point reached count.
        std::map<std::string_view, size_t> earlier;
        for (const session_find& find : earlier_.finds)
            ++earlier[find.folder];
        folder_counts counts;
        for (const device_node* folder = before_ ? before_->next : source_->first_child; folder; folder = folder->next) {
            auto own = earlier.find(folder->name);
            auto settled = settled_.find(folder);
            counts[folder] = (own == earlier.end() ? 0 : own->second) + (settled == settled_.end() ? 0 : settled->second);
        }
        session.finds = finds_below(source_, before_, nullptr, &counts);
    }
    // What lies past the point reached is read again by the scan that goes
    // on from there, and told again.
    const uint64_t boundary = source_->start_offset + reached_;
    session.unreadable = earlier_.unreadable;
    for (unreadable_range range : unreadable) {
        if (!finished && range.start >= boundary)
            continue;
        if (!finished)
            range.length = std::min(range.length, boundary - range.start);
        append_range(session.unreadable, range);
    }
    return session;
}

void session_keeper::write_in_background()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || closing_; });
        if (!pending_)
            return;
        std::string text = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        lock.unlock();
        std::string error;
        const bool written = write_session_text(path_, text, &error);
        lock.lock();
        writing_ = false;
        if (!written && error_.empty())
            error_ = error;
        wake_.notify_all();
    }
}
