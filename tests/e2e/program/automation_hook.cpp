/*
 * Runs inside the program. When the environment names a socket, StartAutomationHook connects to
 * it, registers a modal-dialog hook and starts a detached thread that reads newline-ended
 * commands. Each command is handed to the user-interface thread with CallAfter, where Execute runs
 * it against the windows now shown and answers through SendLine with data lines and a final "ok"
 * or "error ..." line. Clicks are real pointer events at computed screen points. File and folder
 * dialogs are answered from the g_answers queue filled by "answer" commands, while message boxes
 * are recorded in g_messages and never shown. When the test hangs up, the top window is closed.
 */
#include "automation_hook.h"

#include <cxxabi.h>
#include <algorithm>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/tokenzr.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "window/base/ux_toggle_control.h"
#include "window/base/ux_word_button.h"
#include "window/results_browser.h"
#include "window/ux_tree_ctrl.h"

namespace {

// The connection to the test. Written only on the user-interface thread.
int g_socket = -1;
// Held for a whole line in SendLine, so two senders cannot interleave the bytes of their lines.
std::mutex g_write_mutex;
// Answers for the next file or folder questions, and what message boxes said.
std::deque<wxString> g_answers;
std::vector<wxString> g_messages;

// Loops because send may write only part of the buffer. On an error or a closed peer, the rest of
// the line is dropped and the caller is not told.
void SendLine(const wxString& line)
{
    std::string bytes = line.utf8_string() + "\n";
    std::lock_guard<std::mutex> lock(g_write_mutex);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t now = ::send(g_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now <= 0)
            return;
        sent += size_t(now);
    }
}

// One field of a reply line: no tabs or line breaks inside.
wxString Field(wxString text)
{
    text.Replace("\t", " ");
    text.Replace("\n", "\\n");
    return text;
}

// Reports the dynamic type's demangled C++ name, falling back to the mangled name when demangling
// fails. The unique_ptr frees the buffer that __cxa_demangle allocates.
wxString ClassOf(const wxWindow* window)
{
    const char* mangled = typeid(*window).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return wxString::FromUTF8(status == 0 && plain ? plain.get() : mangled);
}

// The program's own button and toggle types are tested before the top-level case and the generic
// GetLabel, so their caption or text is reported instead.
wxString LabelOf(const wxWindow* window)
{
    if (auto* button = dynamic_cast<const UxWordButton*>(window))
        return button->GetCaption();
    if (auto* toggle = dynamic_cast<const UxToggleControl*>(window))
        return toggle->GetText();
    if (auto* top = dynamic_cast<const wxTopLevelWindow*>(window))
        return top->GetTitle();
    return window->GetLabel();
}

// Empty strings and an unset id match anything. `index` picks the nth match, counting from 0,
// among shown windows in listing order.
struct Selector {
    wxString class_name, label, contains, name;
    long id = wxID_ANY;
    bool has_id = false;
    long index = 0;

    bool Matches(const wxWindow* window) const
    {
        if (!class_name.empty() && ClassOf(window) != class_name)
            return false;
        if (!label.empty() && LabelOf(window) != label)
            return false;
        if (!contains.empty() && !LabelOf(window).Contains(contains))
            return false;
        if (!name.empty() && window->GetName() != name)
            return false;
        return !has_id || window->GetId() == id;
    }
};

// Reads key=value pieces from `first` on and ignores unknown keys. An id that does not parse
// leaves has_id false, so the id is then not checked.
Selector ParseSelector(const wxArrayString& fields, size_t first)
{
    Selector selector;
    for (size_t i = first; i < fields.size(); ++i) {
        wxString key = fields[i].BeforeFirst('='), value = fields[i].AfterFirst('=');
        if (key == "class")
            selector.class_name = value;
        else if (key == "label")
            selector.label = value;
        else if (key == "contains")
            selector.contains = value;
        else if (key == "name")
            selector.name = value;
        else if (key == "id")
            selector.has_id = value.ToLong(&selector.id);
        else if (key == "index")
            value.ToLong(&selector.index);
    }
    return selector;
}

// Shown windows, top-level ones first, each followed by its children.
void CollectShown(wxWindow* window, std::vector<wxWindow*>& out)
{
    // A window that is not shown on screen is skipped together with all its children.
    if (!window->IsShownOnScreen())
        return;
    out.push_back(window);
    for (wxWindow* child : window->GetChildren())
        CollectShown(child, out);
}

std::vector<wxWindow*> ShownWindows()
{
    std::vector<wxWindow*> shown;
    for (wxWindow* top : wxTopLevelWindows)
        CollectShown(top, shown);
    return shown;
}

// `seen` counts only matching windows and is compared before it is incremented, so index=1 returns
// the second match.
wxWindow* Find(const Selector& selector)
{
    long seen = 0;
    for (wxWindow* window : ShownWindows())
        if (selector.Matches(window) && seen++ == selector.index)
            return window;
    return nullptr;
}

template <typename T>
T* FindShown()
{
    for (wxWindow* window : ShownWindows())
        if (auto* found = dynamic_cast<T*>(window))
            return found;
    return nullptr;
}

// Walks depth first, parent before children, with depth 0 for the root. The text is the last
// field, passed through Field so a tab or newline in it cannot split the line.
void DescribeTree(wxTreeCtrl* tree, const wxTreeItemId& item, int depth)
{
    if (!item.IsOk())
        return;
    SendLine(wxString::Format("item\t%d\tstate=%d\tselected=%d\ttext=", depth, tree->GetItemState(item),
                              tree->IsSelected(item) ? 1 : 0) +
             Field(tree->GetItemText(item)));
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie))
        DescribeTree(tree, child, depth + 1);
}

// The mask asks GetItem only for the image. Column texts are fetched one by one and appended after
// the two fields, so they start at the fifth part, where the driver's Parse expects a row's
// columns.
void DescribeList(wxListCtrl* list)
{
    for (long row = 0; row < list->GetItemCount(); ++row) {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        list->GetItem(item);
        wxString line = wxString::Format("row\t%ld\timage=%d\tselected=%d", row, item.GetImage(),
                                         list->GetItemState(row, wxLIST_STATE_SELECTED) ? 1 : 0);
        for (int column = 0; column < list->GetColumnCount(); ++column)
            line += "\t" + Field(list->GetItemText(row, column));
        SendLine(line);
    }
}

// "window <class> id= name= enabled= rect=x,y,w,h label=" with the value of
// gauges and the preview of the results browser; the items of trees and the
// rows of lists follow on lines of their own.
void DescribeWindows()
{
    for (wxWindow* window : ShownWindows()) {
        wxRect rect = window->GetScreenRect();
        // rect is in screen coordinates, the same space that ClickAt moves the pointer in.
        wxString line = wxString::Format("window\t%s\tid=%d\tname=%s\tenabled=%d\trect=%d,%d,%d,%d\tlabel=",
                                         ClassOf(window), window->GetId(), Field(window->GetName()),
                                         window->IsEnabled() ? 1 : 0, rect.x, rect.y, rect.width, rect.height) +
                        Field(LabelOf(window));
        if (auto* toggle = dynamic_cast<UxToggleControl*>(window))
            line += wxString::Format("\tchecked=%d", toggle->IsChecked() ? 1 : 0);
        if (auto* gauge = dynamic_cast<wxGauge*>(window))
            line += wxString::Format("\tvalue=%d", gauge->GetValue());
        if (auto* browser = dynamic_cast<ResultsBrowser*>(window)) {
            const wxImage* preview = browser->GetPreview();
            line += wxString::Format("\tpreview=%dx%d", preview ? preview->GetWidth() : 0,
                                     preview ? preview->GetHeight() : 0);
        }
        SendLine(line);
        // Items and rows are sent right after their own tree's or list's window line, so the
        // reader can tell which control they belong to.
        if (auto* tree = dynamic_cast<wxTreeCtrl*>(window))
            DescribeTree(tree, tree->GetRootItem(), 0);
        if (auto* list = dynamic_cast<wxListCtrl*>(window))
            DescribeList(list);
    }
}

// Scrolls the window's scrolled ancestors until it is in view, as a person
// drags a scroll bar to reach a control further down a list.
void ScrollIntoView(wxWindow* window)
{
    // Checks every ancestor up to the top and only moves vertically, skipping ancestors without
    // vertical scroll units. The target view centres the window. For example, a view start of 10
    // units of 20 px, a window at y=500 of height 40 and a client of 300 give top = 200 + 500 -
    // 130 = 570, so it scrolls to unit 28.
    for (wxWindow* child = window; child->GetParent(); child = child->GetParent()) {
        wxWindow* parent = child->GetParent();
        auto* scrolled = dynamic_cast<wxScrollHelper*>(parent);
        if (!scrolled)
            continue;
        wxRect rect(parent->ScreenToClient(window->GetScreenPosition()), window->GetSize());
        wxSize client = parent->GetClientSize();
        if (rect.y >= 0 && rect.GetBottom() < client.y)
            continue;
        int unit_x = 0, unit_y = 0, view_x = 0, view_y = 0;
        scrolled->GetScrollPixelsPerUnit(&unit_x, &unit_y);
        scrolled->GetViewStart(&view_x, &view_y);
        if (unit_y <= 0)
            continue;
        int top = view_y * unit_y + rect.y - (client.y - rect.height) / 2;
        scrolled->Scroll(-1, std::max(0, top) / unit_y);
        // Repaints at once so the scrolled content is drawn before the pointer arrives.
        parent->Update();
    }
}

// A real click of the pointer, through the X server, as a person makes it.
// The reply goes first: the click may open a modal dialog, and the test must
// be able to go on talking to the program while it is open.
void ClickAt(const wxPoint& screen)
{
    SendLine("ok");
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    mouse.MouseClick();
}

// An item by its text, or a type folder by its name without its count.
bool ItemIs(wxTreeCtrl* tree, const wxTreeItemId& item, const wxString& text)
{
    if (tree->GetItemText(item) == text)
        return true;
    auto* data = dynamic_cast<UxTreeItemData*>(tree->GetItemData(item));
    return data && data->name == text;
}

// Searches depth first from `item` and returns the first match in tree order. An invalid id means
// not found.
wxTreeItemId FindItem(wxTreeCtrl* tree, const wxTreeItemId& item, const wxString& text)
{
    if (!item.IsOk() || ItemIs(tree, item, text))
        return item;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie)) {
        wxTreeItemId found = FindItem(tree, child, text);
        if (found.IsOk())
            return found;
    }
    return wxTreeItemId();
}

// The middle of row `row` of the results list at `x`, on the screen.
bool RowOnScreen(ResultsBrowser* browser, long row, int x, wxPoint* screen)
{
    // Scans every pixel line of the click window, asking the results list which row lies at (x,
    // y), and takes the middle of the first and last hits. For example, hits from y=40 to y=59
    // give y=49. False when no pixel line shows the row.
    wxWindow* area = browser->GetListClickWindow();
    int flags = 0, first = -1, last = -1;
    for (int y = 0; y < area->GetClientSize().y; ++y) {
        if (browser->GetList()->HitTest(wxPoint(x, y), flags) == row) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    if (first < 0)
        return false;
    *screen = area->ClientToScreen(wxPoint(x, (first + last) / 2));
    return true;
}

void PressAccept(wxDialog* dialog)
{
    // The toolkit's GTK choosers read the chosen path when their accept
    // button answers; this is that answer.
    using Response = void (*)(void*, int);
    // Looked up once among the libraries already loaded, so the hook needs no GTK at link time. It
    // is null when no such function is loaded, and then EndModal is used instead.
    static auto respond = reinterpret_cast<Response>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    const int accept = -3;  // GTK_RESPONSE_ACCEPT
    if (respond && dialog->GetHandle())
        respond(dialog->GetHandle(), accept);
    else
        dialog->EndModal(wxID_OK);
}

// The hook is called for every modal dialog before it shows. A message box is recorded and
// skipped, with wxID_OK as its result. A file or folder dialog with a queued answer gets its path
// and is shown normally, with the accept queued behind it. A dialog without an answer is shown
// untouched, so the test can work it by clicks.
class DialogAnswerer : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            g_messages.push_back(box->GetMessage());
            return wxID_OK;
        }
        auto* file = wxDynamicCast(dialog, wxFileDialog);
        auto* folder = wxDynamicCast(dialog, wxDirDialog);
        if ((!file && !folder) || g_answers.empty())
            return wxID_NONE;
        wxString answer = g_answers.front();
        g_answers.pop_front();
        if (file)
            file->SetPath(answer);
        else
            folder->SetPath(answer);
        // CallAfter runs inside the dialog's own modal event loop, once the dialog is up, so the
        // accept reaches a live dialog.
        wxTheApp->CallAfter([dialog] { PressAccept(dialog); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

void Execute(const wxString& line)
{
    // wxTOKEN_RET_EMPTY_ALL keeps empty fields so positions stay fixed. Every branch sends exactly
    // one closing line; for clicks the "ok" comes from ClickAt. A known command with too few
    // fields falls through to the unknown-command error.
    wxArrayString fields = wxStringTokenize(line, "\t", wxTOKEN_RET_EMPTY_ALL);
    wxString command = fields.empty() ? wxString() : fields[0];
    if (command == "windows") {
        DescribeWindows();
        SendLine("ok");
    } else if (command == "messages") {
        for (const wxString& message : g_messages)
            SendLine("message\t" + Field(message));
        SendLine("ok");
    } else if (command == "answer" && fields.size() > 1) {
        g_answers.push_back(fields[1]);
        SendLine("ok");
    } else if (command == "click" || command == "click-at") {
        long x = -1, y = -1;
        bool at = command == "click-at";
        // click-at takes x and y in the window's client coordinates before the selector, while a
        // plain click aims at the centre of the client area.
        if (at && (fields.size() < 3 || !fields[1].ToLong(&x) || !fields[2].ToLong(&y)))
            return SendLine("error click-at needs x and y");
        wxWindow* window = Find(ParseSelector(fields, at ? 3 : 1));
        if (!window)
            return SendLine("error no such window: " + Field(line));
        ScrollIntoView(window);
        wxSize size = window->GetClientSize();
        ClickAt(window->ClientToScreen(at ? wxPoint(x, y) : wxPoint(size.x / 2, size.y / 2)));
    } else if ((command == "tree-tick" || command == "tree-select") && fields.size() > 1) {
        auto* browser = FindShown<ResultsBrowser>();
        wxTreeCtrl* tree = browser ? browser->GetTree() : nullptr;
        wxTreeItemId item = tree ? FindItem(tree, tree->GetRootItem(), fields[1]) : wxTreeItemId();
        wxRect rect;
        if (!item.IsOk() || !tree->GetBoundingRect(item, rect, true))
            return SendLine("error no such item on show: " + Field(fields[1]));
        // Left of the text: the item's picture, and left of that its tick box
        // (with the tree's own margins of 4 and 2 pixels between them).
        int box_width = 0, image_width = 0, unused = 0;
        if (tree->GetStateImageList())
            tree->GetStateImageList()->GetSize(0, box_width, unused);
        if (tree->GetImageList())
            tree->GetImageList()->GetSize(0, image_width, unused);
        // A select clicks the middle of the text. A tick aims at the middle of the box: with
        // rect.x 60, a 16-pixel image and a 16-pixel box, that is 60 - 4 - 16 - 2 - 8 = 30.
        int x = command == "tree-select" ? rect.x + rect.width / 2 : rect.x - 4 - image_width - 2 - box_width / 2;
        ClickAt(tree->ClientToScreen(wxPoint(x, rect.y + rect.height / 2)));
    } else if (command == "row-click" && fields.size() > 2) {
        long row = -1, x = 0;
        auto* browser = FindShown<ResultsBrowser>();
        wxPoint screen;
        // Fails when there is no results browser, either number does not parse, or the row has no
        // visible pixel line at x.
        if (!browser || !fields[1].ToLong(&row) || !fields[2].ToLong(&x) || !RowOnScreen(browser, row, int(x), &screen))
            return SendLine("error no such row on show: " + Field(line));
        ClickAt(screen);
    } else {
        SendLine("error unknown command: " + Field(line));
    }
}

// Runs on its own thread and only receives and splits here. Each complete line is queued with
// CallAfter, so commands execute on the user-interface thread in the order received. A line split
// across receives waits in `pending` until its newline arrives.
void ReadCommands()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(g_socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            wxString line = wxString::FromUTF8(pending.data(), end);
            pending.erase(0, end + 1);
            wxTheApp->CallAfter([line] { Execute(line); });
        }
    }
    // The test has gone: a program nobody drives any more closes as a person would close it.
    wxTheApp->CallAfter([] {
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->Close(true);
    });
}

}  // namespace

// Does nothing when the variable is missing or empty, or when already connected. A path too long
// for sun_path is rejected rather than cut. g_socket is set before the hook is registered and the
// reader is started, so both use the connected socket.
void StartAutomationHook()
{
    const char* path = std::getenv("NORVANE_AUTOMATION");
    if (!path || !*path || g_socket >= 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return;
    std::strcpy(address.sun_path, path);
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "automation: cannot connect to %s\n", path);
        if (socket >= 0)
            ::close(socket);
        return;
    }
    g_socket = socket;
    // Static, so the hook outlives this call; the g_socket check keeps it from being registered
    // twice.
    static DialogAnswerer answerer;
    answerer.Register();
    std::thread(ReadCommands).detach();
}
