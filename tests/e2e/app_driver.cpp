/*
 * Launches the program as a child process with a private home and an environment naming a Unix
 * socket, waits for it to connect back, then drives it one tab-separated command line at a time.
 * Each reply is zero or more data lines ended by "ok" or a line starting "error". The constructor
 * must leave ok() true before any command. Command is the single path every helper uses, and
 * Windows parses the "windows" reply into Shown, whose lookups WaitFor polls. Bytes received past
 * one line stay in pending_ for the next ReadLine. Close, also run by the destructor, hangs up and
 * reaps the child, killing it if it outlives the wait.
 */
#include "app_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds on the monotonic clock, so every timeout here ignores changes to the wall clock.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Empty parts between adjacent separators are kept, so positions stay fixed. A trailing separator
// yields no final empty part, and an empty line yields no parts at all.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Part 0 is the kind, and part 1 is either a window's class or a number (atoi gives 0 for
// non-numeric text). From part 2 on, key=value pieces fill fields, except that a row's fields stop
// at index 4 and every later part is a column text. For example
// "row\t3\timage=1\tselected=0\tName\tSize" gives number 3, fields image and selected, and columns
// Name and Size. Pieces without '=' before the columns are dropped.
ShownLine Parse(const std::string& text)
{
    ShownLine line;
    line.text = text;
    std::vector<std::string> parts = Split(text, '\t');
    if (parts.empty())
        return line;
    line.kind = parts[0];
    if (line.kind == "window" && parts.size() > 1)
        line.class_name = parts[1];
    else if (parts.size() > 1)
        line.number = std::atoi(parts[1].c_str());
    // A row's fields are followed by its column texts.
    size_t first_column = line.kind == "row" ? 4 : parts.size();
    for (size_t i = 2; i < parts.size(); ++i) {
        if (i >= first_column) {
            line.columns.push_back(parts[i]);
            continue;
        }
        size_t equals = parts[i].find('=');
        if (equals != std::string::npos)
            line.fields[parts[i].substr(0, equals)] = parts[i].substr(equals + 1);
    }
    return line;
}

}  // namespace

// A missing key never matches, not even against an empty value.
bool ShownLine::Has(const std::string& key, const std::string& value) const
{
    auto found = fields.find(key);
    return found != fields.end() && found->second == value;
}

std::string ShownLine::Get(const std::string& key) const
{
    auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

// An absent or empty field gives `otherwise`; text that is not a number gives atoi's 0.
int ShownLine::Number(const std::string& key, int otherwise) const
{
    std::string value = Get(key);
    return value.empty() ? otherwise : std::atoi(value.c_str());
}

// Only window lines are checked, in listing order. An empty field list matches the first window of
// the class.
const ShownLine* Shown::Window(const std::string& class_name,
                               std::initializer_list<std::pair<std::string, std::string>> fields) const
{
    for (const ShownLine& line : lines) {
        if (line.kind != "window" || line.class_name != class_name)
            continue;
        bool all = true;
        for (const auto& [key, value] : fields)
            all = all && line.Has(key, value);
        if (all)
            return &line;
    }
    return nullptr;
}

std::vector<const ShownLine*> Shown::Items() const
{
    std::vector<const ShownLine*> items;
    for (const ShownLine& line : lines)
        if (line.kind == "item")
            items.push_back(&line);
    return items;
}

std::vector<const ShownLine*> Shown::Rows() const
{
    std::vector<const ShownLine*> rows;
    for (const ShownLine& line : lines)
        if (line.kind == "row")
            rows.push_back(&line);
    return rows;
}

// `after` turns on at the first window of owner_class and stays on, and item and row lines are
// skipped entirely. When both classes are equal, the owner itself is never returned; the next
// window of that class is.
const ShownLine* Shown::WindowAfter(const std::string& owner_class, const std::string& class_name) const
{
    bool after = false;
    for (const ShownLine& line : lines) {
        if (line.kind != "window")
            continue;
        if (after && line.class_name == class_name)
            return &line;
        after = after || line.class_name == owner_class;
    }
    return nullptr;
}

std::string Shown::Dump() const
{
    std::string text;
    for (const ShownLine& line : lines)
        text += line.text + "\n";
    return text;
}

std::string AppDriver::ProgramPath()
{
    // The product with the automation hook built in (program/main.cpp).
    return std::string(NORVANE_BIN_DIR) + "/norvane-photo-recovery-automated";
}

// On any failure connection_ stays negative and the reason is put in error_, so callers must check
// ok() before driving the program.
AppDriver::AppDriver(const std::map<std::string, std::string>& environment)
{
    std::string socket_path = folder_ / "hook.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is cut to fit sun_path with one byte to spare, and the zeroed address supplies the
    // terminating zero.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // A backlog of one is enough, since only the single child connects.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        error_ = "cannot listen on " + socket_path + ": " + std::strerror(errno);
        if (listener >= 0)
            ::close(listener);
        return;
    }

    // The program's own home, so its language file and folders are fresh.
    std::map<std::string, std::string> settings = {
        {"NORVANE_AUTOMATION", socket_path},
        {"HOME", folder_ / "home"},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
    };
    // The caller's entries are written into the same map after the defaults, so they override
    // them.
    for (const auto& [key, value] : environment)
        settings[key] = value;
    std::vector<std::string> entries;
    // Inherited variables whose name is set in settings are left out, so each name appears once
    // and carries the value from settings.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!settings.count(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [key, value] : settings)
        entries.push_back(key + "=" + value);
    // envp points into the strings held by entries, so entries must live until execve. Both are
    // built before fork, so the child only opens, duplicates and execs.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::mkdir((folder_ / "home").c_str(), 0700);

    std::string program = ProgramPath();
    std::string log = folder_ / "output.txt";
    child_ = ::fork();
    if (child_ == 0) {
        // The child's standard output and error go to output.txt, which Output() reads into error
        // messages. If execve fails, the child exits with 127.
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        char* argv[] = {program.data(), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }

    auto start = Clock::now();
    // Polls the listener in 100 ms steps for up to 30 s. Between steps it checks whether the child
    // has already ended, so an early crash is reported at once rather than after the full wait.
    while (SecondsSince(start) < 30) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0) {
            connection_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            break;
        }
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            // The process has been reaped here, so child_ is cleared and Close has nothing left to
            // wait for.
            child_ = -1;
            error_ = "the program ended before it connected:\n" + Output();
            break;
        }
    }
    ::close(listener);
    if (connection_ < 0 && error_.empty())
        error_ = "the program did not connect within 30 s:\n" + Output();
}

AppDriver::~AppDriver()
{
    Close(5);
}

// Closing the socket makes the hook's reader see end of stream and close the top window. The child
// is then polled every 20 ms for `seconds`. A death by signal reports 128 plus the signal, for
// example 139 for signal 11. The result is -1 when there is no child, such as after a failed start
// or a second Close.
int AppDriver::Close(double seconds)
{
    if (connection_ >= 0) {
        ::close(connection_);
        connection_ = -1;
    }
    if (child_ < 0)
        return -1;
    auto start = Clock::now();
    int status = 0;
    while (SecondsSince(start) < seconds) {
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            child_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child_, SIGKILL);
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return -1;
}

std::string AppDriver::Output() const
{
    std::ifstream in(folder_ / "output.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line already buffered in pending_ is returned before any waiting. Otherwise it polls for the
// time left plus 1 ms, so a remainder under a millisecond (0.0004 s gives 0 + 1) still waits. It
// returns false on timeout, end of stream or a receive error, leaving any partial text in
// pending_.
bool AppDriver::ReadLine(std::string* line, double seconds)
{
    auto start = Clock::now();
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        double left = seconds - SecondsSince(start);
        pollfd waiting{connection_, POLLIN, 0};
        if (left <= 0 || ::poll(&waiting, 1, int(left * 1000) + 1) <= 0)
            return false;
        char buffer[65536];
        ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending_.append(buffer, size_t(got));
    }
}

// Fields are joined with tabs and ended with a newline, the hook's line format. MSG_NOSIGNAL keeps
// a closed peer from raising SIGPIPE in the test, and a short send is taken to mean the program
// has gone.
bool AppDriver::Command(const std::vector<std::string>& fields, std::vector<std::string>* lines)
{
    if (connection_ < 0) {
        error_ = "not connected";
        return false;
    }
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : "\t") + field;
    text += "\n";
    if (::send(connection_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
        error_ = "the program has gone:\n" + Output();
        return false;
    }
    std::string line;
    // A modal wait inside the program (a pause handshake) may hold it briefly.
    while (ReadLine(&line, 60)) {
        if (line == "ok")
            return true;
        // Any line starting with "error" ends the reply as a failure, while every other line
        // before "ok" is data.
        if (line.rfind("error", 0) == 0) {
            error_ = line;
            return false;
        }
        if (lines)
            lines->push_back(line);
    }
    error_ = "no answer from the program:\n" + Output();
    return false;
}

// When the command fails the result is empty and the reason stays in error().
Shown AppDriver::Windows()
{
    std::vector<std::string> lines;
    Shown shown;
    if (Command({"windows"}, &lines))
        for (const std::string& line : lines)
            shown.lines.push_back(Parse(line));
    return shown;
}

// Checks at least once even with zero seconds, then every 40 ms plus a round trip, and stops early
// once connection_ is negative. The timeout message truncates the seconds, so 2.5 reads as 2 s.
bool AppDriver::WaitFor(const std::function<bool(const Shown&)>& done, double seconds, const std::string& what)
{
    auto start = Clock::now();
    Shown shown;
    do {
        shown = Windows();
        if (done(shown))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    } while (SecondsSince(start) < seconds && connection_ >= 0);
    error_ = "waited " + std::to_string(int(seconds)) + " s for " + what + "; shown:\n" + shown.Dump();
    return false;
}

// The selector's key=value pieces follow the command word, as the hook's ParseSelector reads them.
bool AppDriver::Click(std::initializer_list<std::string> selector)
{
    std::vector<std::string> fields = {"click"};
    fields.insert(fields.end(), selector.begin(), selector.end());
    return Command(fields);
}

bool AppDriver::TreeTick(const std::string& item)
{
    return Command({"tree-tick", item});
}

bool AppDriver::TreeSelect(const std::string& item)
{
    return Command({"tree-select", item});
}

bool AppDriver::RowClick(int row, int x)
{
    return Command({"row-click", std::to_string(row), std::to_string(x)});
}

bool AppDriver::Answer(const std::string& path)
{
    return Command({"answer", path});
}

// Each reply line is "message\t<text>", and everything after the first tab is kept. A line without
// a tab is kept whole, because npos plus one wraps to zero. If the command fails, the list is
// empty.
std::vector<std::string> AppDriver::Messages()
{
    std::vector<std::string> lines, messages;
    Command({"messages"}, &lines);
    for (const std::string& line : lines)
        messages.push_back(line.substr(line.find('\t') + 1));
    return messages;
}

// Captures the root window with ImageMagick's import; true only when it exits with status zero.
bool AppDriver::Screenshot(const std::string& path)
{
    return run_program({"/usr/bin/import", "-window", "root", path}).status == 0;
}
