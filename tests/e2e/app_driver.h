// Starts the real program under the test's display and uses it through its
// own windows over the automation hook built into the test's copy of it
// (program/automation_hook.h):
// reads what is shown, clicks with the real pointer, answers the file and
// folder questions.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/system_tools.h"

// One line of the program's window list, split into its fields: "kind"
// (window, item, row), "class" and the key=value fields; for rows, the
// column texts in order.
struct ShownLine {
    std::string text;
    std::string kind;
    std::string class_name;  // of a window
    int number = -1;         // of a row, or the depth of an item
    std::map<std::string, std::string> fields;
    std::vector<std::string> columns;

    bool Has(const std::string& key, const std::string& value) const;
    std::string Get(const std::string& key) const;
    int Number(const std::string& key, int otherwise = -1) const;
};

// What the program shows at one moment.
struct Shown {
    std::vector<ShownLine> lines;

    // The first window of `class_name` whose fields hold all of `fields`
    // (key=value); null when none.
    const ShownLine* Window(const std::string& class_name,
                            std::initializer_list<std::pair<std::string, std::string>> fields = {}) const;
    std::vector<const ShownLine*> Items() const;  // results-tree items, in order
    std::vector<const ShownLine*> Rows() const;   // results-list rows, in order
    // The first window of `class_name` listed after the first window of `owner_class` (its children follow it).
    const ShownLine* WindowAfter(const std::string& owner_class, const std::string& class_name) const;
    std::string Dump() const;
};

class AppDriver {
public:
    // `environment` adds to or replaces the program's environment.
    explicit AppDriver(const std::map<std::string, std::string>& environment = {});
    ~AppDriver();
    AppDriver(const AppDriver&) = delete;
    AppDriver& operator=(const AppDriver&) = delete;

    bool ok() const { return connection_ >= 0; }
    const std::string& error() const { return error_; }
    static std::string ProgramPath();

    // Sends one command; the reply's lines before "ok" go to `lines`.
    // False (with the reason in error()) on "error ..." or a lost program.
    bool Command(const std::vector<std::string>& fields, std::vector<std::string>* lines = nullptr);
    Shown Windows();
    // Asks for the windows until `done` holds; false after `seconds`, with
    // what was shown last in error().
    bool WaitFor(const std::function<bool(const Shown&)>& done, double seconds, const std::string& what);

    bool Click(std::initializer_list<std::string> selector);
    bool TreeTick(const std::string& item);
    bool TreeSelect(const std::string& item);
    bool RowClick(int row, int x);
    bool Answer(const std::string& path);
    std::vector<std::string> Messages();

    // The whole screen as a PNG file.
    bool Screenshot(const std::string& path);
    // Ends the connection; the program then closes as a person closes it.
    // Returns its exit status, or -1 when it had to be killed.
    int Close(double seconds = 15);
    // What the program wrote on its standard output and error.
    std::string Output() const;

private:
    bool ReadLine(std::string* line, double seconds);

    temp_folder folder_;
    pid_t child_ = -1;
    int connection_ = -1;
    std::string pending_;
    std::string error_;
};
