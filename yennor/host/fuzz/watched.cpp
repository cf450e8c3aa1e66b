#include "fuzz/watched.h"

#include <algorithm>
#include <map>

#include "coverage/straight_blocks.h"

namespace yhost::fuzz {

Watched WatchedOf(const CodePoints& points,
                  const std::vector<uint64_t>& directions) {
  Watched out;
  std::map<uint64_t, size_t> slot_of;
  for (const CodePoint& point : points.points) {
    slot_of.emplace(point.addr, out.slots.size());
    out.slots.push_back(point.addr);
  }
  for (uint64_t addr : directions) {
    auto [at, added] = slot_of.emplace(addr, out.slots.size());
    if (added) out.slots.push_back(addr);
    out.direction_slots.push_back(at->second);
  }
  return out;
}

Watched WatchedOfImage(const ImageFile& image, const ElfImage& elf,
                       const CodePoints& points) {
  std::vector<uint64_t> lines;
  for (const CodePoint& point : points.points) lines.push_back(point.addr);
  std::sort(lines.begin(), lines.end());
  return WatchedOf(points, BranchDirectionsOfImage(image, elf, lines));
}

}  // namespace yhost::fuzz
