#pragma once

namespace corvid {

// Raises a flag for as long as it lives ("a load is running", "undoing"), lowering it on every
// way out, exceptions included.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace corvid
