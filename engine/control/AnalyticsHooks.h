#pragma once

#include <functional>
#include <memory>
#include <string>

namespace corvid {

// The usage record of one instance; destroying it reports the instance's lifetime.
class AnalyticsRecord
{
public:
    virtual ~AnalyticsRecord() = default;
};

// Creates the record of a new instance from its module text (the path of the loaded
// binary, or an error text). Set once by the analytics subsystem; null disconnects it.
using AnalyticsRecordFactory = std::function<std::unique_ptr<AnalyticsRecord>(const std::wstring& moduleText)>;

void setAnalyticsRecordFactory(AnalyticsRecordFactory factory);
// Null when no analytics subsystem is connected.
std::unique_ptr<AnalyticsRecord> createAnalyticsRecord(const std::wstring& moduleText);

} // namespace corvid
