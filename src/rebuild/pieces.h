// A file made of pieces of its source, read as one: what a rebuilt file is,
// and what each try at rebuilding one decodes.
#pragma once

#include <map>
#include <vector>

#include "rebuild/cluster_grid.h"

class pieces_content : public find_content {
public:
    pieces_content(find_content& source, std::vector<extent> pieces);
    uint64_t length() const override { return length_; }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override;
    const std::vector<extent>& pieces() const { return pieces_; }

private:
    find_content& source_;
    std::vector<extent> pieces_;
    uint64_t length_ = 0;
};

// The clusters that finds (and rebuilt files) hold, so that no cluster is
// given to two files.
class claimed_clusters {
public:
    claimed_clusters(const cluster_grid& grid, uint64_t source_end) : grid_(grid), end_(source_end) {}
    // Claims the clusters `piece` touches.
    void claim(const extent& piece);
    // The run of unclaimed clusters that starts first at or after `at` (no
    // longer than `most` bytes); empty when none is left.
    extent free_run(uint64_t at, uint64_t most) const;

private:
    cluster_grid grid_;
    uint64_t end_;
    std::map<uint64_t, uint64_t> runs_;  // start -> end, merged, cluster edges
};
