// The results browser with a very large scan: a million finds in one type
// folder. Prints the time to copy the finds into the display tree (what the
// scan thread does per find), to show the folder's first page, to page
// forward 100 times (and the slowest page) and back, to bring the tree's
// folder counts up to date as the page does during a scan, to tick the
// whole folder, to sort and filter it (target: a second) and to page
// through the sorted list (target: 50 ms a page); the memory each find
// takes in the bridge's records, in the display copy and in the browser
// (target: 200 bytes in all), and the memory of it all.
//
// Every find carries details as the details worker leaves them: a date
// taken, a camera, and for one in fifty a decode that stops early.
//
// Needs a display: xvfb-run -a build/bin/results_browser_bench [finds]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/log.h>

#include "engine/device_node.h"
#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "window/results_browser.h"
#include "window/ux_tree_ctrl.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Lets the toolkit lay out and paint what changed, as it would before the
// person sees it.
void Settle(wxWindow* window)
{
    window->Update();
    wxTheApp->ProcessIdle();
    window->Update();
}

// A source with one type folder of `count` finds, as a scan leaves it.
device_node* MakeFinds(int count)
{
    device_node* root = device_node_new(nullptr, "root");
    device_node* drive = device_node_new(root, "disk.img");
    device_node* partition = device_node_new(drive, "disk.img");
    device_node* folder = device_node_new(partition, "jpg");
    uint64_t offset = 0;
    for (int number = 0; number < count; ++number) {
        auto* found = new found_file;
        found->offset = offset;
        found->length = 4096 + number % 500000;
        found->name = std::to_string(offset / 512) + ".jpg";
        offset += (found->length + 511) / 512 * 512;
        append_found_file(folder, found);
    }
    return root;
}

// What the details worker would have read of the finds: a few thousand
// different dates and eight cameras, shared, as facts are read-only.
struct BenchDetails {
    std::vector<find_facts> kinds;
    std::unique_ptr<std::atomic<const find_facts*>[]> slots;
};

BenchDetails* GiveDetails(ShownFolder* folder, int finds)
{
    static const char* cameras[] = {"Canon EOS 5D", "NIKON D750", "Apple iPhone 12", "SONY ILCE-7M3",
                                    "FUJIFILM X-T3", "Panasonic DMC-GH4", "samsung SM-G991B", ""};
    auto* details = new BenchDetails;
    for (int k = 0; k < 4096; ++k) {
        find_facts facts;
        facts.details.kind = find_kind::photo;
        if (k % 13 != 0)
            facts.details.date = calendar_time{2005 + k % 20, 1 + k % 12, 1 + k % 28, k % 24, k % 60, (k * 7) % 60};
        facts.details.camera = cameras[k % 8];
        if (k % 50 == 0) {
            facts.decode.state = decode_state::damaged;
            facts.decode.stops = true;
            facts.decode.percent = k % 100;
        } else {
            facts.decode.state = decode_state::intact;
        }
        details->kinds.push_back(facts);
    }
    details->slots.reset(new std::atomic<const find_facts*>[size_t(finds)]);
    size_t index = 0;
    for (ShownFile* file = folder->FirstFile(); file && index < size_t(finds); file = file->Next(), ++index) {
        // Scattered, so that no order of the finds is already the dates' order.
        details->slots[index].store(&details->kinds[(index * 2654435761u) % details->kinds.size()]);
        file->facts_slot = &details->slots[index];
    }
    return details;
}

}  // namespace

int main(int argc, char** argv)
{
    int finds = argc > 1 ? std::atoi(argv[1]) : 1000000;
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    EnsureImageSupport();
    LoadFace(GetFaceFilePath());

    size_t heap_before = HeapInUse();
    device_node* root = MakeFinds(finds);
    size_t heap_bridge = HeapInUse();
    device_node* partition = root->first_child->first_child;
    auto start = std::chrono::steady_clock::now();
    ShownFolder* source = RecoveryController::CopyFolder(partition);
    double copy_finds = Milliseconds(start);
    size_t heap_display = HeapInUse();

    GiveDetails(source->FirstChild(), finds);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "results browser bench", wxPoint(0, 0), wxSize(870, 360));
    auto* browser = new ResultsBrowser(frame, wxPoint(0, 0), wxSize(866, 340));
    frame->Show();
    Settle(frame);
    size_t heap_browser_before = HeapInUse();

    start = std::chrono::steady_clock::now();
    browser->ShowSource(source);
    ShownFolder* folder = source->FirstChild();
    browser->AddFolder(folder);
    browser->GetTree()->SelectItem(browser->FindFolderItem(folder->display_name));
    Settle(browser);
    double first_page = Milliseconds(start);

    wxCommandEvent next(wxEVT_BUTTON, ResultsBrowser::ID_NEXT);
    double hundred_pages = 0, slowest_page = 0, filling = 0;
    for (int page = 0; page < 100; ++page) {
        start = std::chrono::steady_clock::now();
        browser->GetNextButton()->GetEventHandler()->ProcessEvent(next);
        filling += Milliseconds(start);
        Settle(browser);
        double took = Milliseconds(start);
        hundred_pages += took;
        slowest_page = std::max(slowest_page, took);
    }
    int page_number = browser->GetPageNumber();

    wxCommandEvent previous(wxEVT_BUTTON, ResultsBrowser::ID_PREVIOUS);
    start = std::chrono::steady_clock::now();
    browser->GetPreviousButton()->GetEventHandler()->ProcessEvent(previous);
    Settle(browser);
    double page_back = Milliseconds(start);
    browser->GetNextButton()->GetEventHandler()->ProcessEvent(next);
    Settle(browser);

    start = std::chrono::steady_clock::now();
    browser->ToggleFolder(browser->FindFolderItem(folder->display_name));
    Settle(browser);
    double tick_folder = Milliseconds(start);
    size_t heap_browser_after = HeapInUse();

    long ticked = 0;
    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
        ticked += file->ticked;

    // While a scan runs the page redraws the counts a few times a second;
    // each time the folder has grown.
    start = std::chrono::steady_clock::now();
    for (int refresh = 0; refresh < 100; ++refresh) {
        folder->AppendFile(new ShownFile);
        browser->RefreshFolderCounts();
        Settle(browser);
    }
    double hundred_refreshes = Milliseconds(start);
    wxString folder_text = browser->GetTree()->GetItemText(browser->FindFolderItem(folder->display_name));

    // Sorting and filtering the million: each builds the list the pages
    // index into and shows its first page.
    std::vector<unreadable_range> unreadable;
    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
        if (file->record && file->record->offset % 97 == 0)
            unreadable.push_back({file->record->offset + 512, 4096});
    browser->SetUnreadable(&unreadable);
    struct Timed {
        const char* what;
        std::function<void()> act;
        double ms = 0;
        size_t shown = 0;
    };
    ResultsFilter big;
    big.min_size = 100 * 1024;
    ResultsFilter named;
    named.name_text = "12";
    ResultsFilter intact;
    intact.hide_damaged = true;
    ResultsFilter in_2019;
    in_2019.date_from = "2019-01-01";
    in_2019.date_to = "2019-12-31";
    std::vector<Timed> orders = {
        {"sort by size", [&] { browser->ClickColumn(ResultsBrowser::kColumnSize); }},
        {"sort by size, reversed", [&] { browser->ClickColumn(ResultsBrowser::kColumnSize); }},
        {"sort by name", [&] { browser->ClickColumn(ResultsBrowser::kColumnName); }},
        {"sort by date", [&] { browser->ClickColumn(ResultsBrowser::kColumnDate); }},
        {"sort by camera", [&] { browser->ClickColumn(ResultsBrowser::kColumnCamera); }},
        {"sort by state", [&] { browser->ClickColumn(ResultsBrowser::kColumnState); }},
        {"filter: over 100 KB", [&] { browser->SetSort(SortColumn::none, true); browser->SetFilter(big); }},
        {"filter: name holds \"12\"", [&] { browser->SetFilter(named); }},
        {"filter: hide damaged", [&] { browser->SetFilter(intact); }},
        {"filter: taken in 2019", [&] { browser->SetFilter(in_2019); }},
        {"filter and sort by size", [&] { browser->SetFilter(big); browser->SetSort(SortColumn::size, false); }},
    };
    for (Timed& timed : orders) {
        start = std::chrono::steady_clock::now();
        timed.act();
        Settle(browser);
        timed.ms = Milliseconds(start);
        timed.shown = browser->GetView().size();
    }
    // Pages of a sorted list.
    browser->SetFilter(ResultsFilter());
    browser->SetSort(SortColumn::size, true);
    double sorted_pages = 0, slowest_sorted_page = 0;
    for (int page = 0; page < 100; ++page) {
        start = std::chrono::steady_clock::now();
        browser->ShowNextPage();
        Settle(browser);
        double took = Milliseconds(start);
        sorted_pages += took;
        slowest_sorted_page = std::max(slowest_sorted_page, took);
    }
    bool sorted_in_order = browser->GetList()->GetItemCount() == ResultsBrowser::kPageRows;
    for (long row = 1; row < browser->GetList()->GetItemCount(); ++row)
        sorted_in_order = sorted_in_order && browser->FileOfRow(row - 1)->Size() <= browser->FileOfRow(row)->Size();
    browser->SetSort(SortColumn::none, true);

    double per_find_bridge = double(heap_bridge - heap_before) / finds;
    double per_find_display = double(heap_display - heap_bridge) / finds;
    double per_find_browser = (double(heap_browser_after) - double(heap_browser_before)) / finds;
    std::printf("finds                          %d\n", finds);
    std::printf("copy into the display tree     %.1f ms (%.0f ns a find)\n", copy_finds, copy_finds * 1e6 / finds);
    std::printf("show the first page            %.1f ms (%d rows)\n", first_page, browser->GetList()->GetItemCount());
    std::printf("page forward 100 times         %.1f ms (%.2f ms a page, slowest %.2f ms, now page %d)\n",
                hundred_pages, hundred_pages / 100, slowest_page, page_number);
    std::printf("  of which filling the rows    %.2f ms a page (the rest is drawing)\n", filling / 100);
    std::printf("page back once                 %.2f ms\n", page_back);
    std::printf("refresh the folder counts      %.2f ms each (now \"%s\")\n", hundred_refreshes / 100,
                folder_text.utf8_str().data());
    std::printf("tick a folder of %d files  %.1f ms (%ld ticked)\n", finds, tick_folder, ticked);
    for (const Timed& timed : orders)
        std::printf("%-30s %.1f ms (target 1000; %zu finds listed)\n", timed.what, timed.ms, timed.shown);
    std::printf("page forward 100 times, sorted %.1f ms (%.2f ms a page, slowest %.2f ms; target 50)\n",
                sorted_pages, sorted_pages / 100, slowest_sorted_page);
    std::printf("memory per find                %.0f B (target 200): bridge record %.0f B, display copy %.0f B\n",
                per_find_bridge + per_find_display, per_find_bridge, per_find_display);
    std::printf("browser                        %.2f B a find (%.0f KB in all, whatever the number of finds)\n",
                per_find_browser, per_find_browser * finds / 1024);
    std::printf("memory of it all               %.1f MB for %d finds\n",
                (double(heap_display - heap_before) + double(heap_browser_after) - double(heap_browser_before)) / 1e6,
                finds);

    // Leave without tearing down: the preview worker never ends.
    std::fflush(nullptr);
    bool counted = folder_text == ResultsBrowser::FolderText(folder->display_name, uint64_t(finds) + 100);
    std::_Exit(ticked == finds && page_number == 101 && counted && sorted_in_order ? 0 : 1);
}
