// The results browser: paging through a folder, ticks between tree and list,
// and previews of found pictures.
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/srchctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/corpus.h"
#include "window/picture_window.h"
#include "window/thumbnail_grid.h"
#include "window/ux_tree_ctrl.h"

namespace {

class BrowserTest : public testing::Test {
protected:
    void SetUp() override
    {
        browser_ = fixture_.browser;
        list_ = browser_->GetList();
        tree_ = browser_->GetTree();
        fixture_.page->Show();
    }

    void Show(SyntheticSource& synthetic)
    {
        browser_->ShowSource(synthetic.source);
        for (ShownFolder* folder = synthetic.source->FirstChild(); folder; folder = folder->Next())
            browser_->AddFolder(folder);
    }
    void Select(const wxString& name)
    {
        tree_->SelectItem(browser_->FindFolderItem(name));
        Pump(10);
    }
    // "number name" of a row, e.g. "1 100.jpg".
    wxString Row(long row) const { return list_->GetItemText(row, 0).Trim(false) + " " + list_->GetItemText(row, 1); }
    long RowNamed(const wxString& name) const
    {
        for (long row = 0; row < list_->GetItemCount(); ++row)
            if (list_->GetItemText(row, 1) == name)
                return row;
        return wxNOT_FOUND;
    }
    int RowImage(long row) const
    {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        list_->GetItem(item);
        return item.GetImage();
    }

    PageFixture fixture_;
    ResultsBrowser* browser_ = nullptr;
    wxListCtrl* list_ = nullptr;
    UxTreeCtrl* tree_ = nullptr;
};

TEST_F(BrowserTest, PagesOfAHundredFilesNumberedFromOne)
{
    SyntheticSource synthetic;
    synthetic.AddFolder(synthetic.source, "jpg", 250);
    Show(synthetic);
    EXPECT_EQ(list_->GetItemCount(), 0);  // showing the source selects nothing for the list
    Select("jpg");

    struct Step {
        wxButton* button;
        int rows;
        const char* first;
        const char* last;
        const char* page;
    };
    wxButton* next = browser_->GetNextButton();
    wxButton* previous = browser_->GetPreviousButton();
    const Step steps[] = {
        {nullptr, 100, "1 0.jpg", "100 99.jpg", "1"},
        {next, 100, "1 100.jpg", "100 199.jpg", "2"},
        {next, 50, "1 200.jpg", "50 249.jpg", "3"},
        {next, 50, "1 200.jpg", "50 249.jpg", "3"},  // the last page stays
        {previous, 100, "1 100.jpg", "100 199.jpg", "2"},
        {previous, 100, "1 0.jpg", "100 99.jpg", "1"},
        {previous, 100, "1 0.jpg", "100 99.jpg", "1"},  // the first page stays
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        if (step.button)
            fixture_.Press(step.button);
        ASSERT_EQ(list_->GetItemCount(), step.rows);
        EXPECT_EQ(Row(0), step.first);
        EXPECT_EQ(Row(step.rows - 1), step.last);
        EXPECT_EQ(browser_->GetPageLabel()->GetLabel(), step.page);
    }
    EXPECT_EQ(list_->GetItemText(0, ResultsBrowser::kColumnSize), FormatSize(1024));
    // The folder's date is the day of the scan: a file without a date of its own shows none.
    EXPECT_EQ(list_->GetItemText(0, ResultsBrowser::kColumnDate), wxString::FromUTF8("\u2014"));
}

// Clicks the header of `column` with the pointer, as a person does.
void ClickHeader(wxListCtrl* list, int column)
{
    wxWindow* header = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(list->m_headerWin))
            header = child;
    ASSERT_NE(header, nullptr);
    int x = 0;
    for (int before = 0; before < column; ++before)
        x += list->GetColumnWidth(before);
    wxPoint screen = header->ClientToScreen(wxPoint(x + list->GetColumnWidth(column) / 2, header->GetSize().y / 2));
    Pump(600);  // not a double click with the last one
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    PumpUntil([&] { return wxGetMousePosition() == screen; }, 2);
    mouse.MouseClick();
    Pump(100);
}

TEST_F(BrowserTest, HeaderClicksSortTheRowsAndAgainReverse)
{
    SyntheticSource synthetic;
    ShownFolder* jpg = synthetic.AddFolder(synthetic.source, "jpg", 0);
    // Sizes out of order, names whose numbers sort apart from their text, a few dates.
    const uint64_t sizes[] = {5000, 70, 900000, 70, 12, 64000};
    const char* dates[] = {"2019-12-20 17:08:32", "", "2004-02-01 09:00:00", "2019-01-05 11:11:11", "", "2011-07-30"};
    for (int i = 0; i < 250; ++i) {
        ShownFile* file = synthetic.AddFile(jpg, i * 7 % 250);
        file->record->length = sizes[i % 6] + uint64_t(i);
        if (*dates[i % 6])
            file->record->texts = std::make_shared<found_texts>(found_texts{"", "", dates[i % 6], ""});
    }
    Show(synthetic);
    Select("jpg");
    auto page_values = [&](auto value) {
        std::vector<decltype(value(nullptr))> values;
        for (long row = 0; row < list_->GetItemCount(); ++row)
            values.push_back(value(browser_->FileOfRow(row)));
        return values;
    };
    auto size_of = [](ShownFile* f) { return f->Size(); };
    auto number_of = [](ShownFile* f) { return std::stol(f->Name().utf8_string()); };
    auto date_of = [](ShownFile* f) { return f->record->first_date(); };

    struct Step {
        const char* what;
        int column;
        std::function<bool()> ordered;
    };
    const Step steps[] = {
        {"size, small first", ResultsBrowser::kColumnSize,
         [&] { auto v = page_values(size_of); return std::is_sorted(v.begin(), v.end()); }},
        {"size again: large first", ResultsBrowser::kColumnSize,
         [&] { auto v = page_values(size_of); return std::is_sorted(v.rbegin(), v.rend()) && v[0] == 900000 + 248; }},
        {"name: by the number in it", ResultsBrowser::kColumnName,
         [&] { auto v = page_values(number_of); return std::is_sorted(v.begin(), v.end()) && v[0] == 0 && v[99] == 99; }},
        {"date, oldest first", ResultsBrowser::kColumnDate,
         [&] { auto v = page_values(date_of); return std::is_sorted(v.begin(), v.end()) && v[0] == dates[2]; }},
        {"date again: newest first", ResultsBrowser::kColumnDate,
         [&] { auto v = page_values(date_of); return std::is_sorted(v.rbegin(), v.rend()) && v[0] == dates[0]; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ClickHeader(list_, step.column);
        ASSERT_EQ(list_->GetItemCount(), 100);
        EXPECT_EQ(Row(0).BeforeFirst(' '), "1") << "a new order starts on its first page";
        EXPECT_TRUE(step.ordered());
    }
    // Pages go on in the order: the 167 dated finds, newest first, then those without a date.
    fixture_.Press(browser_->GetNextButton());
    ASSERT_EQ(list_->GetItemCount(), 100);
    EXPECT_EQ(list_->GetItemText(66, ResultsBrowser::kColumnDate), "2004-02-01 09:00:00");
    EXPECT_EQ(list_->GetItemText(67, ResultsBrowser::kColumnDate), wxString::FromUTF8("\u2014"));
    fixture_.Press(browser_->GetNextButton());
    ASSERT_EQ(list_->GetItemCount(), 50);
    EXPECT_EQ(browser_->GetPageLabel()->GetLabel(), "3");
    for (long row = 0; row < 50; ++row)
        ASSERT_TRUE(browser_->FileOfRow(row)->record->first_date().empty()) << row;
    fixture_.Press(browser_->GetPreviousButton());
    EXPECT_EQ(list_->GetItemText(67, ResultsBrowser::kColumnDate), wxString::FromUTF8("\u2014"));

    // Ticking in a sorted page ticks that file and counts up the tree as ever.
    ClickRow(browser_, RowPoint(browser_, 0, 10));
    EXPECT_EQ(browser_->FileOfRow(0)->ticked, 1);
    EXPECT_EQ(tree_->GetItemState(browser_->FindFolderItem("jpg")), ResultsBrowser::kMixed);
}

// Names order by the numbers in them, as a person counts: the leading
// sector number decides at once, and what it does not decide (the same
// number, no number, one too long for a machine word) reads on naturally.
TEST_F(BrowserTest, NamesSortByTheirNumbersAsAPersonCounts)
{
    SyntheticSource synthetic;
    ShownFolder* jpg = synthetic.AddFolder(synthetic.source, "jpg", 0);
    const char* names[] = {"a10.jpg", "10.jpg", "007.jpg", "99999999999999999999.jpg", "9.jpg", "a9.jpg",
                           "7.jpg",   "1.jpg",  "7a.jpg",  "100000000000000000000.jpg", "a1.jpg", "7_2.jpg"};
    for (int i = 0; i < int(std::size(names)); ++i)
        synthetic.AddFile(jpg, i)->record->name = names[i];
    Show(synthetic);
    Select("jpg");
    auto shown = [&] {
        wxString text;
        for (long row = 0; row < list_->GetItemCount(); ++row)
            text += (text.empty() ? "" : " ") + list_->GetItemText(row, ResultsBrowser::kColumnName);
        return text;
    };
    browser_->ClickColumn(ResultsBrowser::kColumnName);
    // 007 and 7 are one number: they keep the folder's order.
    EXPECT_EQ(shown(), "1.jpg 007.jpg 7.jpg 7_2.jpg 7a.jpg 9.jpg 10.jpg 99999999999999999999.jpg "
                       "100000000000000000000.jpg a1.jpg a9.jpg a10.jpg");
    browser_->ClickColumn(ResultsBrowser::kColumnName);
    EXPECT_EQ(shown(), "a10.jpg a9.jpg a1.jpg 100000000000000000000.jpg 99999999999999999999.jpg 10.jpg 9.jpg "
                       "7a.jpg 7_2.jpg 007.jpg 7.jpg 1.jpg");
}

TEST_F(BrowserTest, FiltersHideWhatThePersonDoesNotWant)
{
    SyntheticSource synthetic;
    ShownFolder* jpg = synthetic.AddFolder(synthetic.source, "jpg", 0);
    // Thumbnails and photos; some with dates; two cut, one over a range the scan could not read.
    struct Made {
        int number;
        uint64_t size;
        const char* date;
        bool cut;
    } made[] = {
        {100, 3 * 1024, "", false},           {200, 150 * 1024, "2019-12-20 17:08:32", false},
        {300, 2 * 1024 * 1024, "2020-03-01 08:00:00", true}, {1200, 40 * 1024, "2018-06-01 10:00:00", false},
        {1300, 500 * 1024, "2020-12-31 23:59:59", false},    {2100, 8 * 1024, "2021-01-01 00:00:00", true},
    };
    for (const Made& m : made) {
        ShownFile* file = synthetic.AddFile(jpg, m.number);
        file->record->length = m.size;
        file->record->cut = m.cut;
        if (*m.date)
            file->record->texts = std::make_shared<found_texts>(found_texts{"", "", m.date, ""});
    }
    // The find at sector 1200 holds 4 KiB the scan could not read.
    std::vector<unreadable_range> unreadable = {{1200 * 4096 + 8192, 4096}};
    Show(synthetic);
    Select("jpg");
    browser_->SetUnreadable(&unreadable);
    auto names = [&] {
        wxString shown;
        for (long row = 0; row < list_->GetItemCount(); ++row)
            shown += (shown.empty() ? "" : " ") + list_->GetItemText(row, ResultsBrowser::kColumnName);
        return shown;
    };
    ASSERT_EQ(names(), "100.jpg 200.jpg 300.jpg 1200.jpg 1300.jpg 2100.jpg");

    struct Case {
        const char* what;
        int size_step;       // the size choice: any, over 10 KB, 100 KB, 1 MB
        wxString name;       // typed into the name filter
        wxDateTime from, to;
        bool hide_damaged;
        const char* shown;
    } cases[] = {
        {"nothing", 0, "", wxInvalidDateTime, wxInvalidDateTime, false, "100.jpg 200.jpg 300.jpg 1200.jpg 1300.jpg 2100.jpg"},
        {"over 10 KB", 1, "", wxInvalidDateTime, wxInvalidDateTime, false, "200.jpg 300.jpg 1200.jpg 1300.jpg"},
        {"over 100 KB", 2, "", wxInvalidDateTime, wxInvalidDateTime, false, "200.jpg 300.jpg 1300.jpg"},
        {"over 1 MB", 3, "", wxInvalidDateTime, wxInvalidDateTime, false, "300.jpg"},
        {"name", 0, "1", wxInvalidDateTime, wxInvalidDateTime, false, "100.jpg 1200.jpg 1300.jpg 2100.jpg"},
        {"name, any case", 0, "00.JP", wxInvalidDateTime, wxInvalidDateTime, false,
         "100.jpg 200.jpg 300.jpg 1200.jpg 1300.jpg 2100.jpg"},
        {"a year", 0, "", wxDateTime(1, wxDateTime::Jan, 2020), wxDateTime(31, wxDateTime::Dec, 2020), false,
         "300.jpg 1300.jpg"},
        {"from a day on", 0, "", wxDateTime(20, wxDateTime::Dec, 2019), wxInvalidDateTime, false,
         "200.jpg 300.jpg 1300.jpg 2100.jpg"},
        {"up to a day", 0, "", wxInvalidDateTime, wxDateTime(20, wxDateTime::Dec, 2019), false, "200.jpg 1200.jpg"},
        {"hide damaged", 0, "", wxInvalidDateTime, wxInvalidDateTime, true, "100.jpg 200.jpg 1300.jpg"},
        {"all at once", 1, "0", wxDateTime(1, wxDateTime::Jan, 2019), wxInvalidDateTime, true, "200.jpg 1300.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        browser_->GetSizeFilter()->SetSelection(c.size_step);
        browser_->GetNameFilter()->ChangeValue(c.name);
        browser_->GetDateFrom()->SetValue(c.from);
        browser_->GetDateTo()->SetValue(c.to);
        browser_->GetHideDamaged()->SetValue(c.hide_damaged);
        browser_->ApplyFilterControls();
        EXPECT_EQ(names(), c.shown);
    }
    // Filtered and sorted at once: the largest first among what is left.
    browser_->GetSizeFilter()->SetSelection(1);
    browser_->GetNameFilter()->ChangeValue("");
    browser_->GetDateFrom()->SetValue(wxInvalidDateTime);
    browser_->GetHideDamaged()->SetValue(false);
    browser_->ApplyFilterControls();
    browser_->SetSort(SortColumn::size, false);
    EXPECT_EQ(names(), "300.jpg 1300.jpg 200.jpg 1200.jpg");
    // Sorted by state, the damaged come first with their reasons.
    browser_->GetSizeFilter()->SetSelection(0);
    browser_->ApplyFilterControls();
    browser_->SetSort(SortColumn::state, true);
    EXPECT_EQ(names(), "1200.jpg 300.jpg 2100.jpg 100.jpg 200.jpg 1300.jpg");
    EXPECT_EQ(list_->GetItemText(0, ResultsBrowser::kColumnState), "damaged");
    EXPECT_EQ(browser_->RowDamage(0), "4.0 KB could not be read (zeros in their place)");
    EXPECT_EQ(browser_->RowDamage(1), "cut where another file starts");
    EXPECT_EQ(list_->GetItemText(3, ResultsBrowser::kColumnState), "");
    EXPECT_EQ(browser_->RowDamage(3), "");
}

TEST_F(BrowserTest, FilesFoundWhileAPageIsShownArePagedOnto)
{
    SyntheticSource synthetic;
    ShownFolder* folder = synthetic.AddFolder(synthetic.source, "jpg", 30);
    Show(synthetic);
    Select("jpg");
    ASSERT_EQ(list_->GetItemCount(), 30);
    // The scan appends more; the page on show does not change until the person pages on.
    for (int number = 30; number < 45; ++number)
        synthetic.AddFile(folder, number);
    EXPECT_EQ(list_->GetItemCount(), 30);
    fixture_.Press(browser_->GetNextButton());
    ASSERT_EQ(list_->GetItemCount(), 15);
    EXPECT_EQ(Row(0), "1 30.jpg");
    // Back: the first page ends where the second starts.
    fixture_.Press(browser_->GetPreviousButton());
    ASSERT_EQ(list_->GetItemCount(), 30);
    EXPECT_EQ(Row(29), "30 29.jpg");
}

TEST_F(BrowserTest, SpaceTicksTheSelectedRowsAndCtrlASelectsThePage)
{
    SyntheticSource synthetic;
    ShownFolder* pdf = synthetic.AddFolder(synthetic.source, "pdf", 150, "pdf");
    Show(synthetic);
    Select("pdf");
    auto file = [&](int number) {
        ShownFile* f = pdf->FirstFile();
        while (number-- > 0)
            f = f->Next();
        return f;
    };
    auto select_only = [&](std::initializer_list<long> rows) {
        for (long row = 0; row < list_->GetItemCount(); ++row)
            list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        for (long row : rows)
            list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    };
    // Keys typed on the real keyboard, to the list the pointer has clicked.
    wxUIActionSimulator keyboard;
    auto type = [&](int key, int modifiers = wxMOD_NONE) {
        keyboard.Char(key, modifiers);
        Pump(80);
    };
    ClickRow(browser_, RowPoint(browser_, 2, 150));

    struct Step {
        std::initializer_list<long> selected;  // empty: leave the selection
        int key, modifiers;
        std::vector<int> ticked;  // file numbers ticked afterwards
    };
    std::vector<int> page;
    for (int number = 0; number < 100; ++number)
        page.push_back(number);
    const Step steps[] = {
        {{2, 5}, WXK_SPACE, wxMOD_NONE, {2, 5}},
        {{2, 5}, WXK_SPACE, wxMOD_NONE, {}},        // all of them ticked: Space unticks
        {{5}, WXK_SPACE, wxMOD_NONE, {5}},
        {{5, 7}, WXK_SPACE, wxMOD_NONE, {5, 7}},    // some unticked: Space ticks them all
        {{}, 'A', wxMOD_CONTROL, {5, 7}},           // selects, ticks nothing
        {{}, WXK_SPACE, wxMOD_NONE, page},          // the whole page, not the next one
    };
    for (const Step& step : steps) {
        if (step.selected.size())
            select_only(step.selected);
        type(step.key, step.modifiers);
        for (int number = 0; number < 150; ++number) {
            bool wanted = std::count(step.ticked.begin(), step.ticked.end(), number) > 0;
            ASSERT_EQ(file(number)->ticked, wanted ? 1 : 0) << "file " << number;
            if (number < 100) {
                ASSERT_EQ(RowImage(number), wanted ? 1 : 0) << "row " << number;
            }
        }
    }
    EXPECT_EQ(list_->GetSelectedItemCount(), 100);
    // Ticked files take their folder and the source along, as a click does:
    // two of its 150 files make the folder mixed.
    EXPECT_EQ(tree_->GetItemState(browser_->FindFolderItem("pdf")), ResultsBrowser::kMixed);
    EXPECT_EQ(synthetic.source->ticked, 1);
}

TEST_F(BrowserTest, TicksGoFromFilesUpAndFromFoldersDown)
{
    SyntheticSource synthetic;
    ShownFolder* jpg = synthetic.AddFolder(synthetic.source, "jpg", 3);
    ShownFolder* png = synthetic.AddFolder(synthetic.source, "png", 2);
    ShownFolder* deeper = synthetic.AddFolder(jpg, "thumbnails", 2);  // below a type folder, not in the tree
    Show(synthetic);
    Select("jpg");
    wxTreeItemId root = browser_->GetRootItem();
    wxTreeItemId jpg_item = browser_->FindFolderItem("jpg");
    wxTreeItemId png_item = browser_->FindFolderItem("png");

    // A file ticked in the list ticks its folder and the source, without selecting the row.
    ClickRow(browser_, RowPoint(browser_, 1, 10));
    EXPECT_EQ(RowImage(1), 1);
    EXPECT_EQ(jpg->FirstFile()->Next()->ticked, 1);
    EXPECT_EQ(jpg->ticked, 1);
    EXPECT_EQ(synthetic.source->ticked, 1);
    EXPECT_EQ(tree_->GetItemState(jpg_item), ResultsBrowser::kMixed);
    EXPECT_EQ(tree_->GetItemState(root), ResultsBrowser::kMixed);
    EXPECT_EQ(tree_->GetItemState(png_item), 0);
    EXPECT_EQ(list_->GetSelectedItemCount(), 0);
    // Unticking the last ticked file unticks the folders again: nothing of them is to be recovered.
    ClickRow(browser_, RowPoint(browser_, 1, 10));
    EXPECT_EQ(RowImage(1), 0);
    EXPECT_EQ(jpg->FirstFile()->Next()->ticked, 0);
    EXPECT_EQ(jpg->ticked, 0);
    EXPECT_EQ(synthetic.source->ticked, 0);
    EXPECT_EQ(tree_->GetItemState(jpg_item), 0);
    EXPECT_EQ(tree_->GetItemState(root), 0);

    // Ticking the source ticks its folders and every file below, also the
    // rows of the selected folder; folders below the direct ones keep their
    // own value.
    browser_->ToggleFolder(root);
    EXPECT_EQ(tree_->GetItemState(root), 1);
    EXPECT_EQ(tree_->GetItemState(png_item), 1);
    EXPECT_EQ(png->ticked, 1);
    EXPECT_EQ(png->LastFile()->ticked, 1);
    EXPECT_EQ(deeper->LastFile()->ticked, 1);
    EXPECT_EQ(deeper->ticked, 0);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        EXPECT_EQ(RowImage(row), 1) << row;
    // Unticking it unticks them all.
    deeper->ticked = 1;
    browser_->ToggleFolder(root);
    EXPECT_EQ(tree_->GetItemState(root), 0);
    EXPECT_EQ(synthetic.source->ticked, 0);
    EXPECT_EQ(tree_->GetItemState(jpg_item), 0);
    EXPECT_EQ(jpg->ticked, 0);
    EXPECT_EQ(jpg->user_set_tick, 1);
    EXPECT_EQ(deeper->FirstFile()->ticked, 0);
    EXPECT_EQ(deeper->ticked, 1);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        EXPECT_EQ(RowImage(row), 0) << row;

    // Ticking one folder ticks its ancestors, which show that only some of theirs are; not its siblings.
    browser_->ToggleFolder(png_item);
    EXPECT_EQ(tree_->GetItemState(root), ResultsBrowser::kMixed);
    EXPECT_EQ(synthetic.source->ticked, 1);
    EXPECT_EQ(tree_->GetItemState(jpg_item), 0);
    EXPECT_EQ(png->FirstFile()->ticked, 1);
}

TEST_F(BrowserTest, SomeFilesTickedShowTheMixedStateUpTheTree)
{
    SyntheticSource synthetic;
    ShownFolder* jpg = synthetic.AddFolder(synthetic.source, "jpg", 10);
    ShownFolder* png = synthetic.AddFolder(synthetic.source, "png", 2);
    Show(synthetic);
    Select("jpg");
    wxTreeItemId root = browser_->GetRootItem();
    wxTreeItemId jpg_item = browser_->FindFolderItem("jpg");
    wxTreeItemId png_item = browser_->FindFolderItem("png");
    auto ticked_files = [](ShownFolder* folder) {
        int ticked = 0;
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
            ticked += file->ticked != 0;
        return ticked;
    };
    const int mixed = ResultsBrowser::kMixed, on = ResultsBrowser::kTicked, off = ResultsBrowser::kUnticked;

    // Three of ten, by clicks on their tick boxes, once the rows are drawn.
    list_->Update();
    Pump(200);
    for (long row : {0, 3, 6})
        ClickRow(browser_, RowPoint(browser_, row, 10));
    EXPECT_EQ(ticked_files(jpg), 3);
    EXPECT_EQ(tree_->GetItemState(jpg_item), mixed);
    EXPECT_EQ(tree_->GetItemState(root), mixed);
    EXPECT_EQ(tree_->GetItemState(png_item), off);
    // Mixed still means "some of these are recovered".
    EXPECT_EQ(jpg->ticked, 1);
    EXPECT_EQ(synthetic.source->ticked, 1);

    // Each step: what is clicked, then the states of jpg, png and the source, and the files ticked.
    struct Step {
        const char* what;
        std::function<void()> act;
        int jpg_state, png_state, root_state;
        int jpg_ticked, png_ticked;
    };
    const Step steps[] = {
        {"the mixed folder ticks all of its files", [&] { browser_->ToggleFolder(jpg_item); }, on, off, mixed, 10, 0},
        {"the other folder too: the source is full", [&] { browser_->ToggleFolder(png_item); }, on, on, on, 10, 2},
        {"one file off again", [&] { ClickRow(browser_, RowPoint(browser_, 2, 10)); }, mixed, on, mixed, 9, 2},
        {"the mixed source ticks everything", [&] { browser_->ToggleFolder(root); }, on, on, on, 10, 2},
        {"the full source unticks everything", [&] { browser_->ToggleFolder(root); }, off, off, off, 0, 0},
        {"the ticked folder's file back on", [&] { ClickRow(browser_, RowPoint(browser_, 2, 10)); }, mixed, off, mixed,
         1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(tree_->GetItemState(jpg_item), step.jpg_state);
        EXPECT_EQ(tree_->GetItemState(png_item), step.png_state);
        EXPECT_EQ(tree_->GetItemState(root), step.root_state);
        EXPECT_EQ(ticked_files(jpg), step.jpg_ticked);
        EXPECT_EQ(ticked_files(png), step.png_ticked);
        for (long row = 0; row < list_->GetItemCount(); ++row)
            ASSERT_EQ(RowImage(row), browser_->FileOfRow(row)->ticked != 0 ? 1 : 0) << row;
    }

    // Files the scan adds count at the next refresh: one that comes ticked (its folder
    // was ticked as a whole) keeps the folder full, an unticked one makes it mixed.
    browser_->ToggleFolder(png_item);
    ASSERT_EQ(tree_->GetItemState(png_item), on);
    synthetic.AddFile(png, 2, "png")->ticked = 1;
    browser_->RefreshFolderCounts();
    EXPECT_EQ(tree_->GetItemState(png_item), on);
    synthetic.AddFile(png, 3, "png");
    browser_->RefreshFolderCounts();
    EXPECT_EQ(tree_->GetItemState(png_item), mixed);
    EXPECT_EQ(ticked_files(png), 3);
}

TEST_F(BrowserTest, PreviewShowsTheClickedPicture)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    Select("jpg");
    corpus_file picture = corpus_entry("Pictures/pic_480x360.jpg");
    wxString name = wxString::Format("%llu.jpg", static_cast<unsigned long long>(picture.offset / 512));
    long row = RowNamed(name);
    ASSERT_NE(row, wxNOT_FOUND) << name;
    EXPECT_EQ(browser_->GetPreview(), nullptr);

    // A click beside the tick box asks for the preview and selects the row.
    ClickRow(browser_, RowPoint(browser_, row, 150));
    EXPECT_EQ(list_->GetItemState(row, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    ASSERT_TRUE(PumpUntil([&] { return browser_->GetPreview() != nullptr; }, 20));
    EXPECT_EQ(browser_->GetPreview()->GetSize(), wxSize(480, 360));
    EXPECT_EQ(browser_->FileOfRow(row)->ticked, 0);  // previewing does not tick

    // Drawn scaled to the pane's width, centred, on black.
    wxImage shot = Grab(browser_->GetPreviewPanel());
    wxSize pane = browser_->GetPreviewPanel()->GetClientSize();
    wxSize drawn = ResultsBrowser::PreviewSize(wxSize(480, 360), pane);
    int top = (pane.y - drawn.y) / 2;
    auto black = [&](int x, int y) {
        return shot.GetRed(x, y) == 0 && shot.GetGreen(x, y) == 0 && shot.GetBlue(x, y) == 0;
    };
    EXPECT_TRUE(black(pane.x / 2, top - 3));
    EXPECT_TRUE(black(pane.x / 2, top + drawn.y + 3));
    int coloured = 0;
    for (int y = top + 2; y < top + drawn.y - 2; y += 7)
        coloured += !black(pane.x / 2, y);
    EXPECT_GT(coloured, 3);
}

// The grid shows the page's photos small, decoded off the user-interface
// thread; ticks work in it as in the list, a double click opens the photo
// large with its details, and the pictures of a page seen stay kept.
TEST_F(BrowserTest, ThumbnailGridShowsThePagesPhotosAndOpensOneLarge)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    Select("jpg");
    ThumbnailGrid* grid = browser_->GetGrid();
    ASSERT_FALSE(grid->IsShown());

    // The toggle, clicked with the pointer.
    wxWindow* toggle = browser_->GetGridToggle();
    wxPoint at = toggle->GetScreenPosition() + toggle->GetSize() / 2;
    wxUIActionSimulator mouse;
    mouse.MouseMove(at);
    PumpUntil([&] { return wxGetMousePosition() == at; }, 2);
    mouse.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return grid->IsShown(); }, 5));
    EXPECT_FALSE(list_->IsShown());
    ASSERT_EQ(grid->GetFiles().size(), size_t(list_->GetItemCount()));
    ASSERT_TRUE(PumpUntil([&] { return grid->Pending() == 0; }, 30));

    corpus_file known = corpus_entry("Pictures/pic_480x360.jpg");
    long shown_at = -1;
    size_t decoded = 0;
    for (size_t index = 0; index < grid->GetFiles().size(); ++index) {
        const ShownFile* file = grid->GetFiles()[index];
        wxBitmap thumbnail = grid->ThumbnailOf(file);
        if (!thumbnail.IsOk())
            continue;  // a find that is no whole picture shows "No preview"
        ++decoded;
        EXPECT_LE(std::max(thumbnail.GetWidth(), thumbnail.GetHeight()), ThumbnailGrid::kThumbnail);
        if (file->record->offset == known.offset) {
            shown_at = long(index);
            EXPECT_EQ(thumbnail.GetSize(), wxSize(120, 90)) << "480 x 360 shrunk to fit, proportions kept";
        }
    }
    ASSERT_GE(shown_at, 0);
    EXPECT_GE(decoded, 5u) << "the corpus's five photos";
    wxRect cell = grid->CellRect(size_t(shown_at));

    // A click on a cell's tick box ticks that file, as in the list; the
    // cell scrolled into view first, as a person would.
    grid->Scroll(0, cell.y / 20);
    Pump(50);
    auto on_screen = [&](const wxPoint& in_cell) {
        return grid->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition() + in_cell));
    };
    wxPoint box = on_screen(wxPoint(9, 9));
    // Drawn: the cell's picture area is not blank.
    wxImage shot = Grab(grid);
    wxPoint shown = grid->CalcScrolledPosition(cell.GetPosition());
    EXPECT_GT(InkIn(shot, wxRect(shown.x + 10, shown.y + 20, ThumbnailGrid::kThumbnail - 4, 80), *wxWHITE), 500);
    mouse.MouseMove(box);
    PumpUntil([&] { return wxGetMousePosition() == box; }, 2);
    mouse.MouseClick();
    Pump(100);
    EXPECT_EQ(grid->GetFiles()[size_t(shown_at)]->ticked, 1);
    EXPECT_EQ(RowImage(shown_at), 1);
    EXPECT_NE(tree_->GetItemState(browser_->FindFolderItem("jpg")), ResultsBrowser::kUnticked);

    // A double click on the picture opens it large with its details.
    Pump(600);
    wxPoint middle = on_screen(wxPoint(cell.width / 2, cell.height / 2));
    mouse.MouseMove(middle);
    PumpUntil([&] { return wxGetMousePosition() == middle; }, 2);
    mouse.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return browser_->GetPictureWindow() != nullptr; }, 5));
    PictureWindow* large = browser_->GetPictureWindow();
    ASSERT_TRUE(PumpUntil([&] { return large->IsDecoded(); }, 20));
    EXPECT_EQ(large->GetPicture().GetSize(), wxSize(480, 360));
    wxString details = large->GetDetails()->GetLabel();
    EXPECT_NE(details.Find(wxString::Format("%llu.jpg", static_cast<unsigned long long>(known.offset / 512))),
              wxNOT_FOUND) << details;
    EXPECT_NE(details.Find(wxString::FromUTF8("480 \u00d7 360")), wxNOT_FOUND) << details;
    EXPECT_NE(details.Find(FormatSize(known.length)), wxNOT_FOUND) << details;
    large->Close();
    Pump(50);
    EXPECT_EQ(browser_->GetPictureWindow(), nullptr);

    // Back to the list and to the grid again: the page's pictures are kept, none is asked for.
    browser_->ShowGrid(false);
    EXPECT_TRUE(list_->IsShown());
    browser_->ShowGrid(true);
    EXPECT_EQ(grid->Pending(), 0u);
    EXPECT_TRUE(grid->ThumbnailOf(grid->GetFiles()[size_t(shown_at)]).IsOk());
    // The list again before the scan's finds go, as the page's Back does.
    browser_->ShowGrid(false);
}

TEST_F(BrowserTest, OnlyLowerCasePictureNamesArePreviewed)
{
    SyntheticSource synthetic;
    // Without bridge records: a preview request for these would fail loudly.
    synthetic.AddFolder(synthetic.source, "jpg", 2, "JPG");
    synthetic.AddFolder(synthetic.source, "pdf", 2, "pdf");
    Show(synthetic);
    for (const char* folder : {"jpg", "pdf"}) {
        Select(folder);
        ClickRow(browser_, RowPoint(browser_, 0, 150));
        EXPECT_EQ(list_->GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    }
    Pump(200);
    EXPECT_EQ(browser_->GetPreview(), nullptr);
}

TEST(PreviewSize, FitsThePaneKeepingTheProportions)
{
    const wxSize pane(236, 336);
    struct Case {
        wxSize picture, drawn;
    } cases[] = {
        {{160, 120}, {160, 120}},    // fits: its own size
        {{236, 336}, {236, 336}},    // exactly the pane
        {{480, 360}, {236, 177}},    // wide: the pane's width
        {{3001, 64}, {236, 5}},      // very wide
        {{100, 1000}, {33, 336}},    // tall: the pane's height
        {{3000, 3000}, {236, 236}},  // square and large
        {{20000, 1}, {236, 1}},      // a sliver stays visible
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultsBrowser::PreviewSize(c.picture, pane), c.drawn) << c.picture.x << "x" << c.picture.y;
}

}  // namespace
