#pragma once

#include "engine/platform/EventSlot.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace corvid {

struct StateStream;

// The document that describes an instance's current preset ("description", "author" and
// whatever else a stored document carried), kept as a property tree of UTF-8 strings and
// carried as one wide text. One thread at a time.
class PresetMetaData
{
public:
    using Document = boost::property_tree::ptree;

    PresetMetaData() = default;
    explicit PresetMetaData(const Document& document);
    // Copies the document only; connections stay with the original.
    PresetMetaData(const PresetMetaData& other);
    // Assigns the document and fires onChanged.
    PresetMetaData& operator=(const PresetMetaData& other);

    void assign(const Document& document);
    const Document& getDocument() const { return document; }

    // U+0000 followed by the document as pretty-printed JSON. Throws the JSON writer's error
    // for a document JSON cannot represent.
    std::wstring toString() const;
    // Text starting with U+0000 is JSON (a malformed one throws and leaves the document
    // empty, without an event); any other text is a plain description from older presets.
    void fromString(const std::wstring& text);

    std::wstring getDescription() const;
    void setDescription(const std::wstring& text);
    std::wstring getAuthor() const;
    void setAuthor(const std::wstring& text);

    // One stored text (int32 byte count, UTF-8) made into a document with fromString.
    static PresetMetaData readFromStream(StateStream& s);

    EventSlot<PresetMetaData&> onChanged;

private:
    std::wstring getText(const char* key) const;
    void setText(const char* key, const std::wstring& text);

    Document document;
};

} // namespace corvid
