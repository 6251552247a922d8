/*
 * Makes MainApp the program's application object and provides its entry point.
 */
#include "window/app/main_app.h"

wxIMPLEMENT_APP(MainApp);
