/*
 * Builds the default theme's face values as a flat list of slash-separated keys, each with integer
 * attributes, and turns that list into nested XML. FaceEntries fills the list from layout
 * constants and a few colours. Colours reuse the rectangle attribute names: red, green and blue go
 * into x, y and width, and alpha goes into height. FaceXml splits each key on its slashes into a
 * tree rooted at "face", keeping the order in which names first appear, and WriteNode prints that
 * tree depth first.
 */
#include "face_values.h"

#include <map>

#include "theme_layout.h"

namespace theme {
namespace {

FaceEntry Colour(const std::string& key, const wxColour& colour)
{
    // For example, white becomes x="255" y="255" width="255".
    return {key, {{"x", colour.Red()}, {"y", colour.Green()}, {"width", colour.Blue()}}};
}

FaceEntry ColourAlpha(const std::string& key, const wxColour& colour, int alpha)
{
    // kAccent at alpha 30 gives the three channels plus height="30".
    return {key, {{"x", colour.Red()}, {"y", colour.Green()}, {"width", colour.Blue()}, {"height", alpha}}};
}

FaceEntry Rect(const std::string& key, int x, int y, int width, int height)
{
    return {key, {{"x", x}, {"y", y}, {"width", width}, {"height", height}}};
}

FaceEntry Position(const std::string& key, int x, int y)
{
    return {key, {{"x", x}, {"y", y}}};
}

FaceEntry Height(const std::string& key, int height)
{
    return {key, {{"height", height}}};
}

} // namespace

// The order of this list sets the order of elements in the file. A later key that shares a prefix
// joins the element already made, so "toolwindow/home-button/textcolour" nests inside the
// home-button element under toolwindow.
std::vector<FaceEntry> FaceEntries()
{
    const wxColour white(255, 255, 255);
    return {
        // Main window strips.
        Rect("titlewindow", 0, 0, kFrameWidth, kTitleHeight),
        Height("toolwindow", kToolbarHeight),
        {"toolwindow/home-button", {{"x", kHomeButtonX}, {"y", kToolButtonY}, {"height", kToolIconGap}}},
        Colour("toolwindow/home-button/textcolour", wxColour(226, 242, 235)),
        Height("toolwindow/home-button/textsize", kToolCaptionSize),
        Colour("toolwindow/textcolour", white),
        Position("toolwindow/logo", kLogoX, kLogoY),
        Position("toolwindow/titletext", kTitleTextX, kTitleTextY),
        Height("toolwindow/titlefont", kTitleFontSize),

        // The big word button shared by the pages: left and middle slice
        // widths, caption y and caption size.
        {"base-button/big-button-crop",
            {{"x", kBigLeft}, {"y", kBigCaptionY}, {"width", kBigMiddle}, {"height", kBigCaptionSize}}},
        Colour("base-button/big-button-crop/textcolour", white),

        // Category page.
        Position("type-window/check-button", 34, kCardTop),
        Colour("type-window/check-button/textcolour", kInk),
        Height("type-window/type-text/font", kCardCaptionSize),
        Height("type-window/tiptext/font", kTipTextSize),
        Colour("type-window/tiptext/colour", kMutedInk),
        Rect("type-window/tiptext/rect", 0, kTipTextY, kFrameWidth, 20),

        // Source page.
        Colour("partition-window/paint-color/client-rect-line", kCardBorder),
        Colour("partition-window/paint-color/drive-partition/light-rect", wxColour(196, 222, 210)),
        Colour("partition-window/paint-color/erase-line", wxColour(234, 244, 239)),
        Colour("partition-window/paint-color/drive-partition/deep-rect", kAccent),
        Colour("partition-window/hyperlink/textcolour", kLink),
        Position("partition-window/import-file", 0, (kBigHeight - 2 - 17) / 2),
        Colour("partition-window/disk-radio-button/selected-pen", kAccent),
        ColourAlpha("partition-window/disk-radio-button/selected-brush", kAccent, 30),
        Colour("partition-window/disk-radio-button/used-pen", kAccent),

        // Found-files page.
        Position("file-window/progress", 0, kProgressY),
        Height("file-window/progress/gauge", kGaugeHeight),
        Rect("file-window/preview-window", 0, 0, kPreviewWidth, kBrowserPaneHeight),
        Rect("file-window/list-window", 0, 0, kListWidth, kBrowserPaneHeight),
    };
}

namespace {

// Keys nest by their path; the tree keeps the order of first appearance.
struct Node {
    std::string name;
    const FaceEntry* entry = nullptr;
    std::vector<Node> children;

    // Searches linearly by name and returns the existing child, or appends an empty one. The
    // returned reference stays valid only until this node's children grow again.
    Node& Child(const std::string& child_name)
    {
        for (Node& child : children)
            if (child.name == child_name)
                return child;
        children.push_back(Node {child_name, nullptr, {}});
        return children.back();
    }
};

void WriteNode(const Node& node, int depth, std::string& out)
{
    // Two spaces per level of depth.
    std::string indent(depth * 2, ' ');
    out += indent + "<" + node.name;
    // Attributes are written in the entry's own order, as decimal integers; nodes created only as
    // path steps have no entry and get no attributes.
    if (node.entry)
        for (const auto& [name, value] : node.entry->attributes)
            out += " " + name + "=\"" + std::to_string(value) + "\"";
    // Leaves close themselves, as in <logo x="…" y="…"/>; a node with children keeps its
    // attributes on the opening tag.
    if (node.children.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const Node& child : node.children)
        WriteNode(child, depth + 1, out);
    out += indent + "</" + node.name + ">\n";
}

} // namespace

std::string FaceXml(const std::vector<FaceEntry>& entries)
{
    // The root has no entry, so <face> is written bare.
    Node root {"face", nullptr, {}};
    for (const FaceEntry& entry : entries) {
        Node* node = &root;
        size_t start = 0;
        // Uses <= so the segment after the last slash is also taken. For "toolwindow/logo" (15
        // characters), the first pass takes "toolwindow" and sets start to 11; the second finds no
        // slash, takes "logo" and sets start to 16, which ends the loop.
        while (start <= entry.key.size()) {
            size_t slash = entry.key.find('/', start);
            if (slash == std::string::npos)
                slash = entry.key.size();
            node = &node->Child(entry.key.substr(start, slash - start));
            start = slash + 1;
        }
        // Stores a pointer into `entries`, which must outlive WriteNode. If two entries share a
        // key, the later one's attributes are written.
        node->entry = &entry;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!-- Written by tools/theme at build time; change the theme there, not here. -->\n";
    WriteNode(root, 0, out);
    return out;
}

} // namespace theme
