#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

// One JSON object per request, kept in memory and appended to a JSON Lines
// file (flushed per line, so a reader never sees half an entry).
class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends to path; false when it cannot be opened.
    bool open(const std::string& path);
    void append(const QJsonObject& entry);
    QJsonArray entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    QJsonArray entries_;
    std::FILE* file_ = nullptr;
};

} // namespace sim
