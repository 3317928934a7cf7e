/*
 * Collects the fields of one header block, from the current file position up to the empty line or
 * the end of the file. Names are lower-cased while reading, so the look-up can compare them byte
 * for byte.
 */
#include "header_fields.h"

namespace mail {

std::vector<HeaderField> ReadHeaderFields(FileHandle file, std::size_t maxFields) {
    std::vector<HeaderField> fields;
    std::string line;
    while (ReadHeaderLine(file, line) && !line.empty()) {
        // Reading goes on past the limit so that the file is left behind the empty line, where the
        // body begins.
        if (fields.size() >= maxFields)
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        HeaderField field;
        field.name = line.substr(0, colon);
        while (!field.name.empty() && (field.name.back() == ' ' || field.name.back() == '\t'))
            field.name.pop_back();
        ToLowerAscii(field.name);
        const std::size_t start = line.find_first_not_of(" \t", colon + 1);
        if (start != std::string::npos)
            field.body = line.substr(start);
        fields.push_back(std::move(field));
    }
    return fields;
}

const HeaderField* FindHeaderField(const std::vector<HeaderField>& fields,
                                   const std::string& name) {
    for (const HeaderField& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

} // namespace mail
