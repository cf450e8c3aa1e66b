// ReadCodePoints without reading the DWARF again: what it finds in an
// image is kept under $XDG_CACHE_HOME/yennor (or ~/.cache/yennor), one file
// per image path and program, for the next covered run of the same image.
// The image is the file the run opened, whatever the path names meanwhile.
#pragma once

#include <string>

#include "base/result.h"
#include "coverage/code_points.h"

namespace yhost {

// As ReadCodePoints, which reads the image's ELF too; its failures are
// those. An entry is used only while the image, the program reading it and
// the working directory are the ones it was made from, and only when it
// reads back whole: one stale, cut short or changed is read anew from the
// DWARF and replaced. Without a place for the cache, or where it cannot be
// written, the DWARF is read every time.
Result<CodePoints> CachedCodePoints(const ImageFile& image,
                                    const PathFilter& filter);

// `all` with only the files `filter` keeps: the points that then watch
// nothing are dropped.
CodePoints KeptBy(const CodePoints& all, const PathFilter& filter);

}  // namespace yhost
