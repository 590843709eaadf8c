#pragma once
// File steps the database file's replacement relies on.

#include <QString>

namespace fileops {

// A journal or write-ahead log left beside a file belongs to its old content;
// beside new content it would be replayed into it.
void RemoveSideFiles(const QString& path);
// Removes path and its side files.
void RemoveWithSideFiles(const QString& path);

// Renames from over to in one step (replacing to).
bool RenameOver(const QString& from, const QString& to);

// Flushes the folder of path, so that a rename in it survives a power cut.
void SyncFolder(const QString& path);

// Whether the two paths name the same existing file.
bool SameFile(const QString& a, const QString& b);

} // namespace fileops
