// The nodes of a document: order numbers and name ids, the indexes by name,
// node tests and axes.
#include "xpath/Ast.h"
#include "xpath/Names.h"

#include <algorithm>
#include <unordered_map>

namespace sx::xpath {

namespace {

// Maps a null libxml2 string to the empty string, so name lookups and comparisons need no null
// checks.
const char* Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Children in the XPath sense (no attributes, no DTD).
bool IsChildKind(const xmlNode* c) {
    switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: return true;
        default: return false;
    }
}

// The order number after the last node of n's subtree (0: to the end).
uint64_t SubtreeEnd(Node n) {
    // Finds the first numbered sibling that follows n or one of its ancestors below the document.
    // Pre-order numbering makes that node's order the first one past n's subtree. Example: in
    // <r><a><b/></a><c/></r> the document is 1, r 2, a 3, b 4 and c 5. For b the search climbs to
    // a, whose next sibling c gives 5. For c nothing follows, so the result is 0. Siblings whose
    // _private is null carry no order and are passed over.
    for (Node a = n; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
        for (const xmlNode* s = a->next; s != nullptr; s = s->next) {
            if (s->_private != nullptr) return OrderOf(s);
        }
    }
    return 0;
}

// Appends n's descendants that pass the test, in document order. With a Document and an exact
// element name it reads that name's index instead of walking the tree. Attributes never take that
// path, because their only children are value text nodes.
void Descendants(Node n, const NodeTest& test, std::vector<Node>& out, const Document* doc = nullptr) {
    if (doc != nullptr && test.kind == NodeTest::Name && !test.anyLocal && !test.anyNamespace && !IsAttribute(n)) {
        // Elements of one name: from the document's index, limited to n's subtree.
        const std::vector<Node>* all = doc->ElementsNamed(test.nameId);
        // No element of that name exists in the document, so nothing is added.
        if (all == nullptr) return;
        // From the document node every indexed element is a descendant, so the whole list is
        // copied without a search.
        if (IsDocument(n)) {
            out.insert(out.end(), all->begin(), all->end());
            return;
        }
        // Walk fills the index in pre-order, so it is sorted by order number. n's descendants are
        // then exactly the entries above n's order and below SubtreeEnd(n), where 0 means no upper
        // bound.
        const uint64_t from = OrderOf(n), to = SubtreeEnd(n);
        // upper_bound skips n itself and everything before it. Example: with list orders 3, 7, 9,
        // 12, n at 7 and SubtreeEnd 11, only 9 is taken.
        auto it = std::upper_bound(all->begin(), all->end(), from, [](uint64_t o, Node x) { return o < OrderOf(x); });
        for (; it != all->end() && (to == 0 || OrderOf(*it) < to); ++it) out.push_back(*it);
        return;
    }
    // Iterative pre-order walk (documents may nest deeply).
    const xmlNode* c = IsAttribute(n) ? nullptr : n->children;
    // For an attribute c starts null, so its value text nodes are never reported as descendants.
    while (c != nullptr) {
        if (IsChildKind(c)) {
            // Each child-kind node is tested with elements as the principal kind. Only elements
            // are entered, so text, comments and PIs are leaves.
            if (test.Matches(c, false)) out.push_back(c);
            if (c->type == XML_ELEMENT_NODE && c->children != nullptr) {
                c = c->children;
                continue;
            }
        }
        // A node with no next sibling makes the walk climb until an ancestor has one. Reaching n
        // ends the walk, which keeps it inside n's subtree.
        while (c != nullptr && c->next == nullptr) {
            c = c->parent;
            if (c == n) return;
        }
        if (c != nullptr) c = c->next;
    }
}

}  // namespace

// ---- node tests and axes ----------------------------------------------------------

bool IsReverse(Axis a) {
    // AxisNodes emits exactly these axes nearest-first.
    return a == Axis::Parent || a == Axis::Ancestor || a == Axis::AncestorOrSelf || a == Axis::PrecedingSibling ||
           a == Axis::Preceding;
}

// Kind tests check only the node type. A name test first requires the principal node kind:
// attributes when principalAttribute is set, elements otherwise. It then compares names in one of
// three ways.
bool NodeTest::Matches(Node n, bool principalAttribute) const {
    switch (kind) {
        case AnyNode: return true;
        case Text: return IsText(n);
        case Comment: return n->type == XML_COMMENT_NODE;
        case Pi: return n->type == XML_PI_NODE;
        case Element: return IsElement(n);
        case AttributeKind: return IsAttribute(n);
        case DocumentNode: return IsDocument(n);
        case Name: break;
    }
    if (principalAttribute ? !IsAttribute(n) : !IsElement(n)) return false;
    // A fully named test compares the interned name ids stored during numbering, so no strings are
    // compared.
    if (!anyLocal && !anyNamespace) return NameIdOf(n) == nameId;
    // Reached only with a fixed namespace and a wildcard local part, so only the namespace id is
    // compared.
    if (!anyNamespace) return NamespaceIdOf(n) == nsId;
    // For any namespace, a wildcard local part matches every node of the principal kind; otherwise
    // the local name string is compared.
    return anyLocal || local == Str(n->name);
}

// Appends the nodes on the axis from n that pass the test. Forward axes come in document order.
// Parent, ancestor, ancestor-or-self and preceding-sibling come nearest-first, and preceding is
// reversed into that order explicitly. A null doc turns the name indexes off.
void AxisNodes(Node n, Axis axis, const NodeTest& test, std::vector<Node>& out, const Document* doc) {
    const bool attr = axis == Axis::Attribute;
    switch (axis) {
        case Axis::Child:
            if (IsAttribute(n)) return;
            // For an exact name, the cached per-parent index returns that name's children as one
            // range, already in document order.
            if (doc != nullptr && test.kind == NodeTest::Name && !test.anyLocal && !test.anyNamespace) {
                const Document::Range named = doc->ChildrenNamed(n, test.nameId);
                out.insert(out.end(), named.begin, named.end);
                return;
            }
            // Only child-kind nodes count, so a DTD node among the document's children is skipped.
            for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::Attribute:
            if (!IsElement(n)) return;
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                Node an = reinterpret_cast<Node>(a);
                // Attributes are tested with the attribute as principal kind, so a name test
                // matches attributes here rather than elements.
                if (test.Matches(an, attr)) out.push_back(an);
            }
            return;
        case Axis::Descendant: Descendants(n, test, out, doc); return;
        case Axis::DescendantOrSelf:
            if (test.Matches(n, false)) out.push_back(n);
            Descendants(n, test, out, doc);
            return;
        case Axis::Self:
            // On the self axis an attribute is its own principal kind, so a name test can match
            // the attribute n itself.
            if (test.Matches(n, IsAttribute(n))) out.push_back(n);
            return;
        case Axis::Parent:
            if (Node p = ParentOf(n); p != nullptr && test.Matches(p, false)) out.push_back(p);
            return;
        case Axis::Ancestor:
        case Axis::AncestorOrSelf: {
            if (axis == Axis::AncestorOrSelf && test.Matches(n, IsAttribute(n))) out.push_back(n);
            // Ancestors are gathered upward until ParentOf returns null, so the nearest comes
            // first.
            for (Node p = ParentOf(n); p != nullptr; p = ParentOf(p)) {
                if (test.Matches(p, false)) out.push_back(p);
            }
            return;
        }
        case Axis::FollowingSibling:
            if (IsAttribute(n)) return;
            for (const xmlNode* c = n->next; c != nullptr; c = c->next) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::PrecedingSibling:
            if (IsAttribute(n)) return;
            for (const xmlNode* c = n->prev; c != nullptr; c = c->prev) {
                if (IsChildKind(c) && test.Matches(c, false)) out.push_back(c);
            }
            return;
        case Axis::Following: {
            // For an attribute the axis starts from its owner element. That element's descendants
            // all follow the attribute in document order, so they are added first.
            Node start = IsAttribute(n) ? ParentOf(n) : n;
            if (IsAttribute(n)) Descendants(start, test, out);
            // Next come the following siblings of the start node and of each ancestor below the
            // document, each with its subtree.
            for (Node a = start; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
                for (const xmlNode* s = a->next; s != nullptr; s = s->next) {
                    if (!IsChildKind(s)) continue;
                    if (test.Matches(s, false)) out.push_back(s);
                    // Descendants gets no Document here, so subtrees are walked rather than read
                    // from the name index.
                    Descendants(s, test, out);
                }
            }
            SortInDocumentOrder(out);
            return;
        }
        case Axis::Preceding: {
            // Nodes before n that are not its ancestors; nearest first.
            std::vector<Node> all;
            Node start = IsAttribute(n) ? ParentOf(n) : n;
            for (Node a = start; a != nullptr && !IsDocument(a); a = ParentOf(a)) {
                // Visits siblings before the start node and before each of its ancestors, with
                // their subtrees. Ancestors themselves are never added, because only their
                // siblings are visited.
                for (const xmlNode* s = a->prev; s != nullptr; s = s->prev) {
                    if (!IsChildKind(s)) continue;
                    if (test.Matches(s, false)) all.push_back(s);
                    Descendants(s, test, all);
                }
            }
            // Gathering runs backwards over siblings but forwards inside each subtree, so the list
            // is sorted first and then appended reversed. Example: earlier siblings x and y, with
            // y holding child z, are gathered as y, z, x, sorted to x, y, z and emitted as z, y,
            // x.
            SortInDocumentOrder(all);
            out.insert(out.end(), all.rbegin(), all.rend());
            return;
        }
    }
}

// ---- order numbers and indexes ---------------------------------------------------

namespace {

// Numbers a tree in one pass. Each node's _private gets its order in the low 32 bits, and elements
// and attributes also get their name bits. Elements with a name id are added to the by-name index.
struct Numbering {
    uint64_t counter = 0;
    // Name ids by the node's name and namespace pointers (libxml2 interns
    // names per document, so few lookups reach the registry).
    std::unordered_map<const void*, std::unordered_map<const void*, uint64_t>> ids;
    // Points at the Document's index, which Number clears before the walk; Numbering does not own
    // it.
    std::unordered_map<uint32_t, std::vector<Node>>* byName;

    // Returns the name bits for an element or attribute. They are computed once per pair of name
    // and namespace-href pointers and cached in ids.
    uint64_t IdsOf(const xmlNode* n) {
        const void* name = n->name;
        const void* href = n->ns != nullptr ? static_cast<const void*>(n->ns->href) : nullptr;
        auto& inner = ids[name];
        auto it = inner.find(href);
        if (it != inner.end()) return it->second;
        // A node without a namespace is looked up under the empty namespace.
        const uint32_t ns = FindNamespace(n->ns != nullptr ? Str(n->ns->href) : "");
        const uint32_t id = FindName(ns, Str(n->name));
        // The low 32 bits stay free for the order number that Set ORs in. Walk reads the name id
        // back with >> 44.
        const uint64_t packed = (static_cast<uint64_t>(ns) << 32) | (static_cast<uint64_t>(id) << 44);
        inner.emplace(href, packed);
        return packed;
    }

    void Set(const xmlNode* n, uint64_t extra) {
        // Pre-increment gives the first node order 1. Counts beyond 32 bits raise XPDY0130,
        // because the order must stay below the name bits.
        if (++counter > 0xFFFFFFFFu) throw XPathError("XPDY0130", "Dokument zu groß");
        const_cast<xmlNode*>(n)->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(counter | extra));
    }

    // Visits first and its siblings with their subtrees in pre-order. Each element is numbered
    // before its attributes, and its attributes before its children; this is the document order
    // the axes and SubtreeEnd rely on.
    void Walk(const xmlNode* first) {
        // Iterative pre-order walk: elements, then their attributes, then children.
        const xmlNode* c = first;
        while (c != nullptr) {
            if (c->type == XML_ELEMENT_NODE) {
                const uint64_t ids = IdsOf(c);
                Set(c, ids);
                const uint32_t nameId = static_cast<uint32_t>(ids >> 44);
                // Name id 0 is never indexed.
                if (nameId != 0) (*byName)[nameId].push_back(c);
                for (xmlAttr* a = c->properties; a != nullptr; a = a->next) {
                    Set(reinterpret_cast<const xmlNode*>(a), IdsOf(reinterpret_cast<const xmlNode*>(a)));
                    // An attribute's value text nodes copy the attribute's word, so they share its
                    // order and name bits.
                    for (xmlNode* t = a->children; t != nullptr; t = t->next) t->_private = a->_private;
                }
                if (c->children != nullptr) {
                    c = c->children;
                    continue;
                }
            } else {
                // Other node kinds carry an order only, with no name bits.
                Set(c, 0);
            }
            while (c != nullptr && c->next == nullptr) {
                c = c->parent;
                // Climbing stops at the document node or a null parent, so the walk never leaves
                // the tree below the root.
                if (c == nullptr || c->type == XML_DOCUMENT_NODE) return;
            }
            if (c != nullptr) c = c->next;
        }
    }
};

}  // namespace

// Numbering runs in the constructor, so every node has an order before any query.
Document::Document(xmlDoc* doc) : root_(reinterpret_cast<Node>(doc)) { Number(); }

Document::~Document() = default;

void Document::Number() {
    // Stores the names registry generation, so Refresh can tell when the name ids kept in _private
    // may no longer match the registry.
    generation_ = NamesGeneration();
    byName_.clear();
    Numbering n;
    n.byName = &byName_;
    // The document node is numbered first and gets order 1; Walk then numbers its children.
    n.Set(root_, 0);
    n.Walk(root_->children);
}

void Document::Refresh() {
    // Renumbering happens only when the generation has changed. The per-parent and keyed caches
    // hold nodes grouped by the old ids, so they are dropped too.
    if (generation_ != NamesGeneration()) {
        Number();
        children_.clear();
        keyed_.clear();
    }
}

// Keyed indexes are cached per pair of step pointer and anchor node; null means none has been
// built yet.
Document::KeyedIndex* Document::FindKeyedIndex(const void* step, Node anchor) const {
    auto it = keyed_.find({step, anchor});
    return it == keyed_.end() ? nullptr : it->second.get();
}

Document::KeyedIndex& Document::AddKeyedIndex(const void* step, Node anchor, std::unique_ptr<KeyedIndex> index) const {
    // Adding a second index for the same pair replaces the first. The returned reference lasts
    // until that happens or Refresh clears the cache.
    return *(keyed_[{step, anchor}] = std::move(index));
}

Document::Range Document::ChildrenNamed(Node parent, uint32_t nameId) const {
    // The child index is cached in a vector slot at the parent's order number, and the vector
    // grows on demand.
    const uint64_t order = OrderOf(parent);
    if (children_.size() <= order) children_.resize(order + 1);
    std::unique_ptr<ChildIndex>& index = children_[order];
    if (!index) {
        index = std::make_unique<ChildIndex>();
        std::vector<std::pair<uint32_t, Node>> all;
        for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) all.emplace_back(NameIdOf(c), c);
        }
        // stable_sort orders children by name id while keeping document order among equal ids, so
        // each name's range comes out in document order.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, node] : all) {
            index->ids.push_back(id);
            index->nodes.push_back(node);
        }
    }
    // The two bounds enclose the children with this name id. For an id no child has, they meet and
    // the range is empty.
    const auto lo = std::lower_bound(index->ids.begin(), index->ids.end(), nameId);
    const auto hi = std::upper_bound(lo, index->ids.end(), nameId);
    const Node* base = index->nodes.data();
    // The range points into the cached nodes vector and stays valid until Refresh clears
    // children_.
    return {base + (lo - index->ids.begin()), base + (hi - index->ids.begin())};
}

}  // namespace sx::xpath
