/*
 * Keeps request entries in a JSON array and, after a successful open, also writes each one as a
 * compact JSON line to a file; one mutex serializes all threads.
 */
#include "RequestLog.h"

#include <QJsonDocument>

namespace sim {

RequestLog::~RequestLog() {
    if (file_)
        std::fclose(file_);
}

bool RequestLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Reopening closes the previous file first; if the new open fails, later entries stay only in
    // memory.
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void RequestLog::append(const QJsonObject& entry) {
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(mutex_);
    entries_.append(entry);
    if (file_) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), file_);
        std::fflush(file_);
    }
}

QJsonArray RequestLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    // Clears only the in-memory entries; lines already written to the file remain.
    entries_ = QJsonArray();
}

} // namespace sim
