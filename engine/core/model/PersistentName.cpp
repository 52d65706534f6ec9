/*
 * Keeps a name, announces each change of it and moves it to and from a state stream.
 */
#include "engine/core/model/PersistentName.h"

#include "engine/core/model/StateStream.h"
#include "engine/platform/BinaryStrings.h"

#include <utility>

namespace corvid {

void PersistentName::setName(const std::wstring& newName, int32_t sourceMask)
{
    if (name == newName)
        return;
    const std::wstring oldName = std::exchange(name, newName);
    nameChanged.emit(*this, oldName, name, sourceMask);
}

void PersistentName::read(StateStream& s)
{
    if (!s.in)
        return;
    // Read into a local first, so a failed read returns before setName and fires no event.
    std::wstring stored = readWideString(*s.in);
    if (s.in->fail())
        return;
    setName(stored, ParameterSource::state);
}

void PersistentName::write(StateStream& s) const
{
    if (s.out)
        writeWideString(name, *s.out);
}

} // namespace corvid
