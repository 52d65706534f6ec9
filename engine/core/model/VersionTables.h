#pragma once

#include "engine/core/Parameter.h"

#include <cstdint>
#include <vector>

namespace corvid {

// A trailing entry that bodies of versions [fromVersion, toVersion] may hold or lack.
struct OptionalTrailingEntry
{
    int32_t position = 0;
    int32_t fromVersion = 0;
    int32_t toVersion = 0;

    bool operator==(const OptionalTrailingEntry&) const = default;
};

// The version ranges of every position of one product's complete parameter list: a small
// set of range lists and, per position, the number of the list that applies. Built once,
// shared by every instance, never changed.
class ParameterVersionTable
{
public:
    ParameterVersionTable(int32_t productId, int32_t positionCount,
                          std::vector<std::vector<ParameterVersionRange>> lists, std::vector<int32_t> indexes,
                          std::vector<OptionalTrailingEntry> optionalTrailing = {});

    int32_t getProductId() const { return productId; }
    // The length of the product's complete list that the table is written for.
    int32_t getPositionCount() const { return positionCount; }
    // The ranges of a position; empty (never stored) for a position outside the table.
    const std::vector<ParameterVersionRange>& getRanges(int32_t position) const noexcept;

    const std::vector<std::vector<ParameterVersionRange>>& getLists() const { return lists; }
    const std::vector<int32_t>& getIndexes() const { return indexes; }
    // The entries a body may end before, in position order: a body of one of their versions
    // that does not fit is read again without them, from the last one backwards.
    const std::vector<OptionalTrailingEntry>& getOptionalTrailing() const { return optionalTrailing; }

private:
    int32_t productId;
    int32_t positionCount;
    std::vector<std::vector<ParameterVersionRange>> lists;
    std::vector<int32_t> indexes;
    std::vector<OptionalTrailingEntry> optionalTrailing;
};

// Every product that uses the shared scheme, in product table order.
const std::vector<ParameterVersionTable>& getParameterVersionTables();

// The table of a product, or null for a product that sets its ranges itself.
const ParameterVersionTable* findParameterVersionTable(int32_t productId);

// What an editor model copies into the parameter at `position`: empty for a product
// without a table or a position outside it.
const std::vector<ParameterVersionRange>& getParameterVersionRanges(int32_t productId, int32_t position);

} // namespace corvid
