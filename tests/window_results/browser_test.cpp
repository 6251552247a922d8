// The results browser: paging through a folder, ticks between tree and list,
// and previews of found pictures.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/uiaction.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/corpus.h"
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
    EXPECT_EQ(list_->GetItemText(0, 2), FormatSize(1024));
    EXPECT_EQ(list_->GetItemText(0, 3), "2026-01-02");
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
    // Ticked files take their folder and the source along, as a click does.
    EXPECT_EQ(tree_->GetItemState(browser_->FindFolderItem("pdf")), 1);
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
    EXPECT_EQ(tree_->GetItemState(jpg_item), 1);
    EXPECT_EQ(tree_->GetItemState(root), 1);
    EXPECT_EQ(tree_->GetItemState(png_item), 0);
    EXPECT_EQ(list_->GetSelectedItemCount(), 0);
    // Unticking the last ticked file leaves the folders ticked.
    ClickRow(browser_, RowPoint(browser_, 1, 10));
    EXPECT_EQ(RowImage(1), 0);
    EXPECT_EQ(jpg->FirstFile()->Next()->ticked, 0);
    EXPECT_EQ(jpg->ticked, 1);
    EXPECT_EQ(synthetic.source->ticked, 1);

    // Unticking the source unticks its folders, every file below and the
    // rows on show; folders below the direct ones keep their own value.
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
    // Ticking it ticks them all, also the rows of the selected folder below it.
    deeper->ticked = 0;
    browser_->ToggleFolder(root);
    EXPECT_EQ(tree_->GetItemState(png_item), 1);
    EXPECT_EQ(png->ticked, 1);
    EXPECT_EQ(png->LastFile()->ticked, 1);
    EXPECT_EQ(deeper->LastFile()->ticked, 1);
    EXPECT_EQ(deeper->ticked, 0);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        EXPECT_EQ(RowImage(row), 1) << row;

    // Ticking one folder ticks its ancestors but not its siblings.
    browser_->ToggleFolder(root);
    browser_->ToggleFolder(png_item);
    EXPECT_EQ(tree_->GetItemState(root), 1);
    EXPECT_EQ(synthetic.source->ticked, 1);
    EXPECT_EQ(tree_->GetItemState(jpg_item), 0);
    EXPECT_EQ(png->FirstFile()->ticked, 1);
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
