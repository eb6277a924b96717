// listKnowledgeFiles: the knowledge files (*.qvs) a workbench may open, found directly inside the
// data directories: regular files, named without a leading dot, that an Initialize would admit
// (a link leading out of the folders is left out).
//
// A listing is bounded twice: by the files it lists, and by the directory entries it examines,
// whatever they are, since each may cost a resolution of links; a folder of thousands of other
// entries otherwise costs every request that lists it. Folders are read in their order, each in
// the order the file system gives; once a bound is met the listing stops, keeps what it found and
// says it was cut. Reads the file system only; never throws for what it finds there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/data_directories.h"

namespace Quorvel_v4 {

struct KnowledgeListingLimits {
  std::size_t mostListed = 500;     // a menu of more is not one anyone reads
  std::size_t mostExamined = 5000;  // entries of any kind, over all folders
};

struct KnowledgeFile {
  std::string name;  // the file name
  std::string path;  // the folder and the name, as an Initialize names it
};

struct KnowledgeListing {
  std::vector<KnowledgeFile> files;  // sorted by name, then path
  std::size_t examined = 0;          // directory entries looked at
  bool truncated = false;            // entries were left unexamined at a bound
};

KnowledgeListing listKnowledgeFiles(const DataDirectories& directories,
                                    const KnowledgeListingLimits& limits = {});

}  // namespace Quorvel_v4
