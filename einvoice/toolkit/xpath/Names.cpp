/*
 * A process-wide registry gives small integer ids to namespace URIs and to pairs of namespace id
 * and local name. The Intern functions add missing entries under one mutex and raise a generation
 * counter with each addition. The Find functions only look up, returning kUnknownNamespace or
 * kUnknownName for anything not yet interned. NamesGeneration reads the counter without the lock,
 * so callers can tell that numbers assigned earlier predate newer names.
 */
#include "xpath/Names.h"
#include "PlainText.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace sx::xpath {

namespace {

struct Registry {
    std::mutex mutex;
    std::atomic<uint64_t> generation{0};
    // The empty URI is preset to kNoNamespace, so the first new URI gets id 1.
    std::unordered_map<std::string, uint32_t> namespaces{{"", kNoNamespace}};
    std::unordered_map<std::string, uint32_t> names;  // ns id + '\n' + local
};

Registry& Get() {
    // Allocated once and never deleted, so the registry is not destroyed at process exit.
    static Registry* r = new Registry;  // lives as long as the process
    return *r;
}

// The newline keeps the id's text apart from the local name in the map key.
std::string NameKey(uint32_t ns, std::string_view local) {
    std::string k = plain::Digits(ns);
    k += '\n';
    k += local;
    return k;
}

}  // namespace

uint32_t InternNamespace(std::string_view uri) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.namespaces.find(std::string(uri));
    if (it != r.namespaces.end()) return it->second;
    const uint32_t id = static_cast<uint32_t>(r.namespaces.size());
    // Ids stay below the kUnknownNamespace sentinel, so the sentinel never names a real namespace.
    if (id >= kUnknownNamespace) throw std::runtime_error("zu viele Namensräume in den Regeln");
    r.namespaces.emplace(std::string(uri), id);
    r.generation++;
    return id;
}

uint32_t InternName(uint32_t ns, std::string_view local) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::string key = NameKey(ns, local);
    auto it = r.names.find(key);
    if (it != r.names.end()) return it->second;
    // Name ids start at 1 because 0 is kUnknownName; the first name gets 1, the second 2.
    const uint32_t id = static_cast<uint32_t>(r.names.size()) + 1;
    if (id >= (1u << 20)) throw std::runtime_error("zu viele Namen in den Regeln");
    r.names.emplace(key, id);
    r.generation++;
    return id;
}

uint32_t FindNamespace(std::string_view uri) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.namespaces.find(std::string(uri));
    return it == r.namespaces.end() ? kUnknownNamespace : it->second;
}

uint32_t FindName(uint32_t ns, std::string_view local) {
    // Answers without taking the lock, since no name was interned under this sentinel namespace.
    if (ns == kUnknownNamespace) return kUnknownName;
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.names.find(NameKey(ns, local));
    return it == r.names.end() ? kUnknownName : it->second;
}

}  // namespace sx::xpath

namespace sx::xpath {
uint64_t NamesGeneration() { return Get().generation.load(); }
}  // namespace sx::xpath
