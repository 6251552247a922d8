/*
 * Finds the finds that can be rebuilt and rebuilds them on a grid of clusters. Photos that are cut
 * and films whose chunks stop fitting their data, or whose index lies after the media, are sorted
 * into lists. A cluster grid comes from the file system or is inferred from the finds. Every find
 * then claims its clusters in a claimed_clusters, and each cut find is tried in turn against the
 * clusters left over. take_pieces writes a result back under the records mutex, and content_of
 * reads a find either from one range or from its pieces.
 */
#include "rebuild/rebuild_finds.h"

#include <algorithm>
#include <map>

namespace {

bool film(const found_file* found)
{
    // The kind is the name of the find's type folder.
    const std::string& kind = found->parent->name;
    return kind == "mp4" || kind == "mov" || kind == "m4v" || kind == "3gp" || kind == "3g2";
}

std::vector<found_file*> finds_of(device_node* source, device_node* first_folder)
{
    std::vector<found_file*> finds;
    // With no first_folder the walk starts at the source's first child. Either way it follows the
    // sibling folders to the end of the list.
    for (device_node* folder = first_folder ? first_folder : source->first_child; folder; folder = folder->next)
        for (found_file* found = folder->first_file; found; found = found->next)
            finds.push_back(found);
    return finds;
}

// The source's pieces joined: owns its reader of the whole source.
class joined_content : public find_content {
public:
    // source_ is declared before joined_, so it is built first, and joined_ keeps a reference to
    // it. The range from 0 to UINT64_MAX lets piece offsets address the whole handle.
    joined_content(read_handle handle, std::vector<found_piece> pieces)
        : source_(handle, 0, UINT64_MAX), joined_(source_, std::move(pieces))
    {
    }
    uint64_t length() const override { return joined_.length(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override { return joined_.read(offset, into, count); }

private:
    source_content source_;
    pieces_content joined_;
};

void take_pieces(found_file* found, std::vector<extent> pieces, std::mutex* records)
{
    uint64_t length = 0;
    for (const extent& piece : pieces)
        length += piece.length;
    // The totals and the shared vector are built before the lock is taken, so the lock covers only
    // the three field writes.
    auto joined = std::make_shared<const std::vector<found_piece>>(std::move(pieces));
    // A default unique_lock owns no mutex, so with no `records` nothing is locked.
    std::unique_lock<std::mutex> lock;
    if (records)
        lock = std::unique_lock<std::mutex>(*records);
    found->length = length;
    found->cut = false;
    found->pieces = std::move(joined);
}

} // namespace

rebuild_summary rebuild_cut_finds(device_node* source, device_node* first_folder, const rebuild_limits& limits,
                                  const std::function<bool(size_t tried, size_t of)>& going_on, std::mutex* records)
{
    rebuild_summary summary;
    const std::vector<found_file*> finds = finds_of(source, first_folder);
    // Offsets are the handle's: a partition's grid is moved by its start.
    const uint64_t end = source->start_offset + source->size;
    // Piece offsets are handle offsets, so this reader begins at 0 and ends at the end of the
    // partition.
    source_content whole(source->copy_handle, 0, end);
    // A film's index is held against its data by many reads of a few bytes.
    windowed_content film_bytes(whole);
    std::vector<found_file*> cut;
    struct cut_film {
        found_file* found;
        movie_layout layout;
    };
    std::vector<cut_film> cut_films;
    std::map<found_file*, uint64_t> film_breaks;  // -> where its chunks stop fitting
    std::vector<found_file*> index_apart;         // written index last, cut off after its first piece
    for (found_file* found : finds) {
        // A find that already has pieces was rebuilt earlier and is neither counted nor tried.
        if (found->pieces)
            continue;
        if (found->cut && found->parent->name == "jpg") {
            cut.push_back(found);
        } else if (film(found)) {
            if (std::optional<movie_layout> layout = own_movie_layout(film_bytes, found->offset)) {
                // A break of 0 means that every chunk fits, so the film is not treated as cut.
                if (const uint64_t breaks = movie_break(film_bytes, found->offset, *layout); breaks != 0) {
                    film_breaks[found] = breaks;
                    cut_films.push_back({found, std::move(*layout)});
                }
            } else if (found->cut && index_after_media(film_bytes, found->offset)) {
                index_apart.push_back(found);
            }
        }
    }
    summary.cut_photos = cut.size();
    summary.cut_films = cut_films.size() + index_apart.size();
    // Returning here leaves cluster_size at 0 even though no grid was looked for.
    if (cut.empty() && summary.cut_films == 0)
        return summary;

    source_content volume(source->copy_handle, source->start_offset, source->size);
    cluster_grid grid = grid_from_file_system(volume);
    if (grid.size != 0) {
        // The grid is measured inside the partition, so its phase is moved by the partition start.
        // For example, with 4096-byte clusters, phase 0 and a start of 1049088, the phase becomes
        // 512.
        grid.phase = (grid.phase + source->start_offset) % grid.size;
    } else {
        std::vector<extent> starts;
        for (const found_file* found : finds)
            starts.push_back({found->offset, found->length});
        // Without a file-system grid, one is inferred from where every find starts and how long it
        // is.
        grid = grid_from_finds(starts);
    }
    summary.cluster_size = grid.size;
    // Without a grid, the counts are returned and nothing is rebuilt.
    if (grid.size == 0)
        return summary;

    // A film cut in pieces holds only its first one: the rest of its
    // declared length is other files' clusters, or its own further on. One
    // whose index lies apart holds nothing until its index tells how far
    // its first piece goes.
    claimed_clusters claimed(grid, end);
    std::vector<uint64_t> starts;
    for (found_file* found : finds) {
        // Every find's start is collected, whether or not it is cut, so that a later find can
        // bound a film's first piece.
        starts.push_back(found->offset);
        auto breaks = film_breaks.find(found);
        if (found->pieces) {
            for (const extent& piece : *found->pieces)
                claimed.claim(piece);  // rebuilt before: a saved scan's
        } else if (std::find(index_apart.begin(), index_apart.end(), found) == index_apart.end()) {
            // A cut film claims only up to its break. Every other find claims its whole recorded
            // length.
            claimed.claim({found->offset, breaks == film_breaks.end() ? found->length : breaks->second});
        }
    }
    std::sort(starts.begin(), starts.end());
    for (found_file* found : index_apart) {
        // The layout is looked for while this film still holds no clusters.
        std::optional<movie_layout> layout = movie_layout_apart(film_bytes, found->offset, claimed, limits);
        uint64_t first_piece = 0;
        if (layout) {
            first_piece = movie_break(film_bytes, found->offset, *layout);
            // When the chunks do not break, the first piece runs to the end of the media.
            if (first_piece == 0)
                first_piece = layout->media_end;
            cut_films.push_back({found, std::move(*layout)});
        } else {
            // Its first piece goes no further than the next file.
            auto next = std::upper_bound(starts.begin(), starts.end(), found->offset);
            // For example, a find at 1000 with length 5000 and the next start at 3000 gets a first
            // piece of min(5000, 2000), which is 2000.
            first_piece = std::min(found->length, next == starts.end() ? found->length : *next - found->offset);
        }
        claimed.claim({found->offset, first_piece});
    }

    // Films whose index lies apart but whose layout was not found are in summary.cut_films, yet
    // they are not in this count and are never tried.
    const size_t to_try = cut.size() + cut_films.size();
    size_t tried = 0;
    // tried++ hands over the count before it grows, so the first call sees 0.
    auto stopped = [&] { return going_on && !going_on(tried++, to_try); };
    for (found_file* found : cut) {
        if (stopped())
            return summary;
        // claimed is passed to the rebuilder together with the grid and the limits.
        std::optional<std::vector<extent>> pieces = rebuild_jpeg(whole, {found->offset, found->length}, grid, claimed, limits);
        if (pieces) {
            take_pieces(found, std::move(*pieces), records);
            ++summary.rebuilt;
        }
    }
    for (const cut_film& film : cut_films) {
        if (stopped())
            return summary;
        std::optional<std::vector<extent>> pieces =
            rebuild_movie(film_bytes, film.found->offset, film.layout, grid, claimed, limits);
        if (pieces) {
            take_pieces(film.found, std::move(*pieces), records);
            ++summary.rebuilt_films;
        }
    }
    return summary;
}

std::unique_ptr<find_content> content_of(const found_file* found)
{
    // The handle belongs to the find's grandparent: the device above its type folder.
    const read_handle handle = found->parent->parent->copy_handle;
    if (found->pieces)
        return std::make_unique<joined_content>(handle, *found->pieces);
    return std::make_unique<source_content>(handle, found->offset, found->length);
}
