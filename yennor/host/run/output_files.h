// The files a run writes, -o's, --report's, --core's and --coverage's: two of
// them that are one file would be written over each other, however differently
// the command line spells them.
#pragma once

#include "base/result.h"
#include "run/options.h"

namespace yhost {

// A failure naming the two options when two of the files given are one:
// the same regular file by device and inode, or, for a file not yet there,
// the same name in the same directory (as a dangling symbolic link would
// create it). "-" is standard output, not a file; a device or a FIFO may
// take more than one output.
Status CheckOutputFilesDistinct(const RunOptions& options);

}  // namespace yhost
