#include "core/platform/JsonForms.h"

#include <QRandomGenerator>
#include <cstring>
#include <functional>
#include <string_view>

namespace JsonForms {

QUuid newUuid()
{
    quint64 words[2];
    QRandomGenerator::global()->fillRange(words);
    unsigned char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4: random
    bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}

namespace {

// Members an object is searched through one by one before it gets a table.
constexpr std::size_t walkedMembers = 16;

std::uint32_t keyHash(std::string_view key) { return std::uint32_t(std::hash<std::string_view>{}(key)); }

}  // namespace

json::object_t::value_type &MemberIndex::member(json::object_t &members, std::string &&key)
{
    // The object's own vector: ordered_map's operator[] takes a key, not a position.
    json::object_t::Container &list = members;
    const std::size_t size = list.size();
    if (m_slots.empty() && size < walkedMembers) {
        for (auto &member : list)
            if (member.first == key)
                return member;
        return list.emplace_back(std::move(key), json());
    }
    if (4 * (size + 1) > 3 * m_slots.size())
        rebuild(members, size);
    const std::uint32_t hash = keyHash(key);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot &slot = m_slots[at];
        if (slot.member == 0) {
            slot = {std::uint32_t(size + 1), hash};
            return list.emplace_back(std::move(key), json());
        }
        if (slot.hash == hash) {
            auto &member = list[slot.member - 1];
            if (member.first == key)
                return member;
        }
    }
}

void MemberIndex::rebuild(const json::object_t &members, std::size_t size)
{
    // Half full or less after the next member; rebuilt once three quarters are.
    std::size_t capacity = 32;
    while (capacity < 2 * (size + 1))
        capacity *= 2;
    std::vector<Slot> table(capacity);
    const std::size_t mask = capacity - 1;
    const auto place = [&](Slot slot) {
        std::size_t at = slot.hash & mask;
        while (table[at].member != 0)
            at = (at + 1) & mask;
        table[at] = slot;
    };
    if (m_slots.empty()) {
        const json::object_t::Container &list = members;
        for (std::size_t i = 0; i < size; ++i)
            place({std::uint32_t(i + 1), keyHash(list[i].first)});
    } else {
        for (const Slot &slot : m_slots)
            if (slot.member != 0)
                place(slot);
    }
    m_slots = std::move(table);
}

json *TreeAssembler::put(json &&value)
{
    if (m_open.empty()) {
        m_root = std::move(value);
        return &m_root;
    }
    json &parent = *m_open.back().value;
    if (parent.is_array()) {
        auto &elements = parent.get_ref<json::array_t &>();
        elements.push_back(std::move(value));
        return &elements.back();
    }
    *m_slot = std::move(value);
    return m_slot;
}

const std::string &TreeAssembler::key(std::string &&name)
{
    Open &object = m_open.back();
    auto &member = object.index.member(object.value->get_ref<json::object_t &>(), std::move(name));
    m_slot = &member.second;
    return member.first;
}

namespace detail {

namespace {

// The library's own tree builder (json_sax_dom_parser) with objects filled
// through a MemberIndex each; strings and keys are moved out of the reader's
// buffer instead of copied. It notes the fault that stops a parse, so that a
// refused body is read once.
class TreeBuilder {
public:
    explicit TreeBuilder(json &root) : m_tree(root) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const std::string &) { return put(json(value)); }
    bool string(std::string &value) { return put(json(std::move(value))); }
    bool binary(json::binary_t &value) { return put(json(std::move(value))); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool key(std::string &name)
    {
        m_lastKey = &m_tree.key(std::move(name));
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &fault)
    {
        // A number beyond the range of a double or a 64-bit integer.
        m_outOfRange = fault.id == 406;
        return false;
    }

    ParseProblem problem() const
    {
        if (!m_outOfRange)
            return {ParseFault::syntax, {}};
        return {ParseFault::outOfRange, m_lastKey ? QString::fromStdString(*m_lastKey) : QString()};
    }

private:
    bool put(json &&value)
    {
        m_tree.put(std::move(value));
        return true;
    }
    bool open(json::value_t type)
    {
        m_tree.open(json(type));
        return true;
    }
    bool close()
    {
        m_tree.close();
        return true;
    }

    TreeAssembler m_tree;
    // The last key read, in its member (only a key of the same object moves
    // it, and that one is the last key then); null before the first.
    const std::string *m_lastKey = nullptr;
    bool m_outOfRange = false;
};

}  // namespace

bool buildTree(QByteArrayView bytes, json &tree, ParseProblem &problem)
{
    TreeBuilder builder(tree);
    if (json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &builder, nlohmann::detail::input_format_t::json,
                        true))
        return true;
    problem = builder.problem();
    return false;
}

}  // namespace detail

}  // namespace JsonForms
