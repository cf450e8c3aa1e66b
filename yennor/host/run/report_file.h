// Where --report's file is written. A report is whole or not there at all:
// it is written under a temporary name beside its file and renamed into
// place once finished, so that a run ending before then (out of memory, a
// thread that cannot start, the stand-in killed) leaves no part of one.
// Standard output ("-") and a file that is not a regular one (a FIFO, a
// terminal, /dev/null) cannot be renamed over: the report is kept in an
// unnamed temporary file and copied to them whole at the end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/result.h"

namespace yhost {

class ReportFile {
 public:
  // Made before the image starts, so that a path that cannot be written is
  // found before any work is done. An existing file stays as it is until
  // Commit.
  static Result<std::unique_ptr<ReportFile>> Open(const std::string& path);
  // A report never committed leaves nothing behind.
  ~ReportFile();

  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Where the report is written as the run goes.
  FILE* file() const { return file_; }

  // Puts the finished report in place; false when it could not be written
  // in full.
  bool Commit();

 private:
  ReportFile() = default;
  bool CopyToTarget();

  std::string path_;       // the file the report replaces
  std::string temp_path_;  // the name it is written under; empty once gone
  FILE* file_ = nullptr;
  FILE* target_ = nullptr;  // the stream it is copied to, or null
};

}  // namespace yhost
