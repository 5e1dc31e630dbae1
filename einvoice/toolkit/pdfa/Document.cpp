// The walk over the document: pages (boxes, content, transparency), 6.3
// annotations, 6.4 interactive forms, 6.5 actions, 6.8 embedded files and
// 6.9 optional content; 6.2 and 6.2.11 through the content walker.
#include "PlainText.h"
#include "pdfa/Chars.h"
#include "pdfa/Graphics.h"
#include "pdfa/Metadata.h"
#include "pdfa/Rules.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <functional>
#include <set>

namespace sx::pdfa {

namespace {

// Caps the action dictionaries judged over the whole run: Action counts every one it visits in
// actionCount_, shared across catalog, pages, annotations and outlines, and returns at once when
// the count passes this number.
constexpr int kMaxActions = 10000;
// Pages judged at most: an invoice has far fewer; the rest of a larger
// document is named in a warning.
constexpr int kMaxPages = 5000;
// Byte limit handed to StreamData when an embedded file's data is read to see whether it is a
// PDF/A-1 or PDF/A-2 file; 64 << 20 is 67,108,864 bytes.
constexpr size_t kMaxEmbeddedPdfBytes = 64u << 20;

// Names an object in messages: an indirect object by its id (object 12 gives "Objekt 12"),
// anything else as a direct object; EmbeddedFile uses it when a file specification has neither /UF
// nor /F as a string.
std::string Obj(QPDFObjectHandle o) {
    return o.isIndirect() ? "Objekt " + plain::Digits(o.getObjectID()) : std::string("ein direktes Objekt");
}

// Returns the empty string for anything that is not a name, so a missing /Subtype, /S or /N
// reaches the callers as "" and is reported as "ohne Typ" or quoted empty.
std::string Name(QPDFObjectHandle n) { return n.isName() ? NameText(n.getName()) : std::string(); }

// Subtypes are stored without the slash, as Name returns them; any subtype not in the set,
// including the empty one from a missing /Subtype, makes Annotation report 6.3.1 and stop.
bool IsAllowedAnnotation(const std::string& subtype) {
    static const std::set<std::string, std::less<>> allowed = {
        "Text",           "Link",      "FreeText",    "Line",      "Square",    "Circle", "Polygon", "PolyLine",
        "Highlight",      "Underline", "Squiggly",    "StrikeOut", "Stamp",     "Caret",  "Ink",     "Popup",
        "FileAttachment", "Widget",    "PrinterMark", "TrapNet",   "Watermark", "Redact"};
    return allowed.count(subtype) > 0;
}

// Action types accepted at all; "Named" passes here but Action then allows only four
// page-navigation names. An empty type, from a missing /S, is rejected.
bool IsAllowedAction(const std::string& type) {
    return type == "GoTo" || type == "GoToR" || type == "GoToE" || type == "Thread" || type == "URI" ||
           type == "Named" || type == "SubmitForm";
}

// A field's inherited entry (FT, Ff) up the field tree.
QPDFObjectHandle Inherited(QPDFObjectHandle field, const char* key) {
    // Follows /Parent at most 64 steps, so a parent chain that loops back on itself ends instead
    // of running forever; the nearest field that has the key wins, and null comes back if none
    // within reach has it.
    for (int n = 0; field.isDictionary() && n < 64; ++n, field = field.getKey("/Parent")) {
        if (field.hasKey(key)) return field.getKey(key);
    }
    return QPDFObjectHandle::newNull();
}

class DocumentRules {
public:
    // walker_ is built from colours_ and fonts_, which works only because those members are
    // declared before walker_; moving the declarations would hand it unconstructed objects.
    DocumentRules(Context& c, std::vector<QPDFObjectHandle>& metadata)
            : c_(c), colours_(c), walker_(c, colours_, fonts_, metadata) {}

    // Order matters: the output-intent check runs before the pages, whose transparency rule reads
    // c_.outputIntent; EmbeddedFiles comes after the pages because IsAssociated needs the /AF
    // entries that page and annotation passes recorded; CheckFonts runs last so fonts_ holds the
    // uses from every walk.
    void Run() {
        QPDFObjectHandle root = c_.pdf.getRoot();
        colours_.CheckOutputIntents();
        Catalog(root);
        Pages(root.getKey("/Pages"));
        Outlines(root.getKey("/Outlines"));
        Forms(root.getKey("/AcroForm"));
        OptionalContent(root.getKey("/OCProperties"));
        EmbeddedFiles(root);
        CheckFonts(c_, fonts_);
    }

private:
    void Catalog(QPDFObjectHandle root) {
        if (root.hasKey("/AA")) c_.findings.Error("6.5.2", "Der Dokumentkatalog enthält Zusatzaktionen (/AA)");
        QPDFObjectHandle open = root.getKey("/OpenAction");
        if (open.isDictionary()) Action(open, "der Öffnungsaktion des Dokuments");
        QPDFObjectHandle rendering = root.getKey("/NeedsRendering");
        if (rendering.isBool() && rendering.getBoolValue()) {
            c_.findings.Error("6.4.2", "Der Dokumentkatalog verlangt /NeedsRendering (XFA)");
        }
        QPDFObjectHandle names = root.getKey("/Names");
        if (names.isDictionary() && names.hasKey("/JavaScript")) {
            c_.findings.Error("6.5.1", "Das Dokument enthält JavaScript (/Names /JavaScript)");
        }
    }

    // The pages in order, from the page tree: at most kMaxPages are judged.
    void Pages(QPDFObjectHandle tree) {
        // Depth-first walk with an explicit stack, so a deep tree cannot exhaust the call stack;
        // seen skips an indirect node met a second time, which ends cycles, and nodes deeper than
        // 64 are dropped. A node without a /Kids array counts as a page.
        std::set<QPDFObjGen> seen;
        std::vector<std::pair<QPDFObjectHandle, int>> todo{{tree, 0}};
        int number = 0;
        while (!todo.empty()) {
            auto [node, depth] = todo.back();
            todo.pop_back();
            if (!node.isDictionary() || depth > 64 || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
                continue;
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (!kids.isArray()) {
                // On the first page past kMaxPages one warning is given and the whole walk ends;
                // the page count in it comes from the tree root's /Count if that is an integer,
                // otherwise it reads "mehr als 5000".
                if (number >= kMaxPages) {
                    QPDFObjectHandle count = tree.getKey("/Count");
                    c_.findings.Warning("6.1.13",
                                        "Das Dokument hat " +
                                            (count.isInteger() ? plain::Digits(count.getIntValue())
                                                               : std::string("mehr als ") + plain::Digits(kMaxPages)) +
                                            " Seiten; geprüft sind die ersten " + plain::Digits(kMaxPages));
                    return;
                }
                QPDFPageObjectHelper helper(node);
                Page(helper, ++number);
                continue;
            }
            // Kids are pushed last to first so the stack pops them in document order: for [A B C],
            // C, B, A are pushed and A is judged first, keeping page numbers in reading order.
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i) todo.emplace_back(kids.getArrayItem(i), depth + 1);
        }
    }

    // facts is filled by the page's content walk and then handed to each annotation's appearance
    // walk, so the transparency check at the end sees whatever either of them records.
    void Page(QPDFPageObjectHelper& helper, int number) {
        QPDFObjectHandle page = helper.getObjectHandle();
        const std::string where = "Seite " + plain::Digits(number);
        if (page.hasKey("/AA")) c_.findings.Error("6.5.2", where + " hat Zusatzaktionen (/AA)");
        Boxes(helper, where);
        walker_.NoteMetadata(page);
        AssociatedFiles(page);
        PageFacts facts;
        walker_.WalkPage(page, number, facts);

        Scope scope;
        scope.page = number;
        scope.where = where;
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (resources.isDictionary()) scope.resources = resources;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            // At most 10,000 annotations per page are judged; entries that are not dictionaries
            // are skipped.
            for (int i = 0; i < annots.getArrayNItems() && i < 10000; ++i) {
                QPDFObjectHandle a = annots.getArrayItem(i);
                if (a.isDictionary()) Annotation(a, scope, facts);
            }
        }
        if (facts.transparency) {
            QPDFObjectHandle group = page.getKey("/Group");
            QPDFObjectHandle cs = group.isDictionary() ? group.getKey("/CS") : QPDFObjectHandle();
            // Without a PDF/A output intent the page must name a blending colour space itself; a
            // page with an output intent passes this test even without /Group /CS.
            if (c_.outputIntent == Model::None && (!cs.isInitialized() || cs.isNull())) {
                c_.findings.Error(
                    "6.2.10",
                    where +
                        " enthält Transparenz, aber das Dokument hat keine PDF/A-Ausgabebedingung und die Seite keinen Mischfarbraum (/Group /CS)");
            }
            if (cs.isInitialized() && !cs.isNull()) {
                // A /CS name found in the page's /ColorSpace resources is replaced by the colour
                // space it stands for; a name not found there (such as a device space) is passed
                // on unchanged.
                if (cs.isName() && resources.isDictionary() && resources.getKey("/ColorSpace").isDictionary() &&
                    resources.getKey("/ColorSpace").hasKey(cs.getName())) {
                    cs = resources.getKey("/ColorSpace").getKey(cs.getName());
                }
                colours_.UseBlending(cs, scope);
            }
        }
    }

    // 6.1.13: page boundaries between 3 and 14400 units.
    void Boxes(QPDFPageObjectHelper& helper, const std::string& where) {
        // Boxes that are absent or not rectangles are skipped. Width and height use absolute
        // differences, so swapped corners measure the same: [0 0 595 842] passes, [0 0 2 842] is 2
        // wide and fails. Sizes in the message are cut to whole units, so 2.9 shows as 2.
        for (const char* key : {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) {
            QPDFObjectHandle box = helper.getAttribute(key, false);
            if (!box.isRectangle()) continue;
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            const double w = std::abs(r.urx - r.llx), h = std::abs(r.ury - r.lly);
            if (w < 3 || h < 3 || w > 14400 || h > 14400) {
                c_.findings.Error("6.1.13", NameText(key) + " von " + where + " ist " +
                                                plain::Digits(static_cast<long long>(w)) + " × " +
                                                plain::Digits(static_cast<long long>(h)) +
                                                " Einheiten groß (erlaubt: 3 bis 14400)");
            }
        }
    }

    void Annotation(QPDFObjectHandle a, const Scope& page, PageFacts& facts) {
        const std::string subtype = Name(a.getKey("/Subtype"));
        const std::string what =
            "Die Anmerkung " + (subtype.empty() ? std::string("ohne Typ") : Quote(subtype)) + " auf " + page.where;
        // A disallowed subtype is reported once and none of the other annotation checks run for
        // it.
        if (!IsAllowedAnnotation(subtype)) {
            c_.findings.Error("6.3.1", what + " ist in PDF/A nicht erlaubt");
            return;
        }
        AssociatedFiles(a);
        walker_.NoteMetadata(a);
        // Popups are exempt from the flag check. Bit value 4 must be set, and 1, 2, 32 and 256
        // must all be clear: /F 4 passes, /F 6 is hidden, /F 0 is both unprinted and fine
        // otherwise.
        if (subtype != "Popup") {
            QPDFObjectHandle f = a.getKey("/F");
            if (!f.isInteger()) {
                c_.findings.Error("6.3.2", what + " hat keine Merkmale (/F)");
            } else {
                const long long flags = f.getIntValue();
                if ((flags & 4) == 0) c_.findings.Error("6.3.2", what + " wird nicht gedruckt (Merkmal Print fehlt)");
                if (flags & (1 | 2 | 32 | 256)) {
                    c_.findings.Error("6.3.2",
                                      what + " ist verborgen (Merkmal Invisible, Hidden, NoView oder ToggleNoView)");
                }
            }
        }
        // Additional actions are counted under 6.4.1 on a widget and under 6.5.2 on any other
        // annotation.
        if (a.hasKey("/AA"))
            c_.findings.Error(subtype == "Widget" ? "6.4.1" : "6.5.2", what + " hat Zusatzaktionen (/AA)");
        QPDFObjectHandle action = a.getKey("/A");
        // A widget with /A is an error whatever the entry holds, yet if it is a dictionary its
        // action chain is still judged below.
        if (subtype == "Widget" && a.hasKey("/A")) c_.findings.Error("6.4.1", what + " hat eine Aktion (/A)");
        if (action.isDictionary()) Action(action, "der Anmerkung auf " + page.where);
        QPDFObjectHandle triggers = a.getKey("/AA");
        if (triggers.isDictionary()) {
            // Every trigger in /AA goes through Action; entries that are not dictionaries end its
            // loop at once and are ignored.
            for (const std::string& key : triggers.getKeys())
                Action(triggers.getKey(key), "den Zusatzaktionen der Anmerkung auf " + page.where);
        }

        // 6.3.3: appearances.
        QPDFObjectHandle ap = a.getKey("/AP");
        // A /Rect whose two corners coincide, such as [10 10 10 10], marks a zero-size annotation,
        // which like Popup and Link may lack /AP; the check returns there because there is no
        // appearance to walk.
        bool zeroSize = false;
        QPDFObjectHandle rect = a.getKey("/Rect");
        if (rect.isRectangle()) {
            const auto r = rect.getArrayAsRectangle();
            zeroSize = r.llx == r.urx && r.lly == r.ury;
        }
        if (!ap.isDictionary()) {
            if (subtype != "Popup" && subtype != "Link" && !zeroSize)
                c_.findings.Error("6.3.3", what + " hat kein Erscheinungsbild (/AP)");
            return;
        }
        // Every appearance key other than /N is reported by name, for example /D or /R.
        for (const std::string& key : ap.getKeys()) {
            if (key != "/N")
                c_.findings.Error("6.3.3", what + " hat im Erscheinungsbild außer /N auch " + NameText(key));
        }
        QPDFObjectHandle n = ap.getKey("/N");
        // A widget is a button when its field type, looked up through /Parent, is /Btn; its /N
        // must then be a dictionary of states, while every other annotation needs /N to be a
        // single stream.
        const bool button = subtype == "Widget" && Inherited(a, "/FT").isNameAndEquals("/Btn");
        if (button) {
            if (!n.isDictionary() || n.isStream()) {
                c_.findings.Error("6.3.3",
                                  what + " (Schaltfläche) hat als Erscheinungsbild /N kein Wörterbuch der Zustände");
            }
        } else if (!n.isStream()) {
            c_.findings.Error("6.3.3", what + " hat als Erscheinungsbild /N keinen Stream");
        }
        const std::string appearance = "dem Erscheinungsbild einer Anmerkung auf " + page.where;
        // Only streams are walked: the /N stream itself, or each state of a state dictionary that
        // is a stream; other states are skipped.
        if (n.isStream()) {
            walker_.WalkAppearance(n, page, facts, appearance);
        } else if (n.isDictionary()) {
            for (const std::string& state : n.getKeys()) {
                if (n.getKey(state).isStream()) walker_.WalkAppearance(n.getKey(state), page, facts, appearance);
            }
        }
    }

    void Action(QPDFObjectHandle action, const std::string& where) {
        // Follows the /Next chain up to 64 links. An indirect action is judged once per run
        // through actions_, so an action shared by several annotations is reported once and a
        // looping chain stops.
        for (int n = 0; action.isDictionary() && n < 64; ++n) {
            if (action.isIndirect() && !actions_.insert(action.getObjGen()).second) return;
            if (++actionCount_ > kMaxActions) return;
            const std::string type = Name(action.getKey("/S"));
            if (!IsAllowedAction(type)) {
                c_.findings.Error("6.5.1", "Die Aktion " + (type.empty() ? std::string("ohne Typ") : Quote(type)) +
                                               " in " + where + " ist in PDF/A nicht erlaubt");
            } else if (type == "Named") {
                const std::string named = Name(action.getKey("/N"));
                // Only NextPage, PrevPage, FirstPage and LastPage are accepted; a missing /N gives
                // an empty quoted name in the message.
                if (named != "NextPage" && named != "PrevPage" && named != "FirstPage" && named != "LastPage") {
                    c_.findings.Error("6.5.1", "Die benannte Aktion " + Quote(named) + " in " + where +
                                                   " ist in PDF/A nicht erlaubt");
                }
            }
            QPDFObjectHandle next = action.getKey("/Next");
            // An array /Next recurses into at most 256 entries and then ends this chain, while a
            // single dictionary /Next continues the loop.
            if (next.isArray()) {
                for (int i = 0; i < next.getArrayNItems() && i < 256; ++i) Action(next.getArrayItem(i), where);
                return;
            }
            action = next;
        }
    }

    void Outlines(QPDFObjectHandle outlines) {
        // Each stacked item starts a sibling chain followed through /Next; every /First met is
        // stacked for later. A revisited indirect item breaks its chain, and the walk stops once
        // 100,000 items are recorded. Only /A actions are judged.
        if (!outlines.isDictionary()) return;
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> todo{outlines.getKey("/First")};
        while (!todo.empty() && seen.size() < 100000) {
            QPDFObjectHandle item = todo.back();
            todo.pop_back();
            for (int n = 0; item.isDictionary() && n < 100000; ++n, item = item.getKey("/Next")) {
                if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
                if (item.getKey("/A").isDictionary()) Action(item.getKey("/A"), "einem Lesezeichen");
                if (item.getKey("/First").isDictionary()) todo.push_back(item.getKey("/First"));
            }
        }
    }

    void Forms(QPDFObjectHandle form) {
        if (!form.isDictionary()) return;
        QPDFObjectHandle need = form.getKey("/NeedAppearances");
        if (need.isBool() && need.getBoolValue()) {
            c_.findings.Error(
                "6.4.1",
                "Das Formular verlangt, dass der Betrachter Erscheinungsbilder erzeugt (/NeedAppearances true)");
        }
        if (form.hasKey("/XFA")) c_.findings.Error("6.4.2", "Das Formular enthält XFA (/XFA)");
        // The field tree is walked from /Fields through /Kids with an explicit stack, each
        // indirect field once. Every field with /AA gives the same message text, which Findings
        // keeps only once.
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> todo;
        QPDFObjectHandle fields = form.getKey("/Fields");
        if (fields.isArray()) {
            for (int i = 0; i < fields.getArrayNItems(); ++i) todo.push_back(fields.getArrayItem(i));
        }
        while (!todo.empty() && seen.size() < 100000) {
            QPDFObjectHandle field = todo.back();
            todo.pop_back();
            if (!field.isDictionary() || (field.isIndirect() && !seen.insert(field.getObjGen()).second)) continue;
            if (field.hasKey("/AA")) c_.findings.Error("6.4.1", "Ein Formularfeld hat Zusatzaktionen (/AA)");
            QPDFObjectHandle kids = field.getKey("/Kids");
            if (kids.isArray()) {
                for (int i = 0; i < kids.getArrayNItems(); ++i) todo.push_back(kids.getArrayItem(i));
            }
        }
    }

    void OptionalContent(QPDFObjectHandle oc) {
        if (!oc.isDictionary()) return;
        // Only indirect entries of /OCGs are collected, since the /Order comparison goes by object
        // identity.
        std::set<QPDFObjGen> groups;
        QPDFObjectHandle ocgs = oc.getKey("/OCGs");
        if (ocgs.isArray()) {
            for (int i = 0; i < ocgs.getArrayNItems(); ++i) {
                if (ocgs.getArrayItem(i).isIndirect()) groups.insert(ocgs.getArrayItem(i).getObjGen());
            }
        }
        std::vector<QPDFObjectHandle> configs;
        if (oc.getKey("/D").isDictionary()) configs.push_back(oc.getKey("/D"));
        QPDFObjectHandle more = oc.getKey("/Configs");
        if (more.isArray()) {
            for (int i = 0; i < more.getArrayNItems(); ++i) {
                if (more.getArrayItem(i).isDictionary()) configs.push_back(more.getArrayItem(i));
            }
        }
        std::set<std::string> names;
        // The default configuration and each dictionary in /Configs must have a non-empty, unique
        // /Name and no /AS. A configuration with an /Order must list every collected group; a
        // single error per configuration is enough, hence the break. Configurations without /Order
        // skip that check.
        for (QPDFObjectHandle config : configs) {
            QPDFObjectHandle name = config.getKey("/Name");
            if (!name.isString() || name.getUTF8Value().empty()) {
                c_.findings.Error("6.9", "Eine Konfiguration des optionalen Inhalts hat keinen Namen (/Name)");
            } else if (!names.insert(name.getUTF8Value()).second) {
                c_.findings.Error("6.9",
                                  "Zwei Konfigurationen des optionalen Inhalts heißen " + Quote(name.getUTF8Value()));
            }
            if (config.hasKey("/AS")) c_.findings.Error("6.9", "Eine Konfiguration des optionalen Inhalts enthält /AS");
            QPDFObjectHandle order = config.getKey("/Order");
            if (!order.isArray()) continue;
            std::set<QPDFObjGen> listed;
            Listed(order, listed, 0);
            for (const QPDFObjGen& g : groups) {
                if (listed.count(g) == 0) {
                    c_.findings.Error(
                        "6.9",
                        "Die Reihenfolge (/Order) einer Konfiguration des optionalen Inhalts nennt nicht alle Gruppen");
                    break;
                }
            }
        }
    }

    // Collects indirect references from /Order and its nested arrays up to depth 32; direct items
    // such as label strings are ignored.
    static void Listed(QPDFObjectHandle order, std::set<QPDFObjGen>& listed, int depth) {
        if (depth > 32) return;
        for (int i = 0; i < order.getArrayNItems() && i < 100000; ++i) {
            QPDFObjectHandle item = order.getArrayItem(i);
            if (item.isArray()) Listed(item, listed, depth + 1);
            else if (item.isIndirect()) listed.insert(item.getObjGen());
        }
    }

    void AssociatedFiles(QPDFObjectHandle dict) {
        // A stream's /AF is read from its dictionary. A single dictionary /AF is recorded only if
        // indirect; in an array, indirect entries are recorded by object id and direct
        // dictionaries are kept as handles, so IsAssociated can recognise both.
        QPDFObjectHandle af = dict.isStream() ? dict.getDict().getKey("/AF") : dict.getKey("/AF");
        if (af.isDictionary()) {
            if (af.isIndirect()) associated_.insert(af.getObjGen());
            return;
        }
        if (!af.isArray()) return;
        for (int i = 0; i < af.getArrayNItems() && i < 10000; ++i) {
            QPDFObjectHandle spec = af.getArrayItem(i);
            if (spec.isIndirect()) associated_.insert(spec.getObjGen());
            else if (spec.isDictionary()) associatedDirect_.push_back(spec);  // written into the /AF array itself
        }
    }

    bool IsAssociated(QPDFObjectHandle spec) const {
        // Indirect specifications match by object id; direct ones match only the very handle
        // stored from an /AF array, by isSameObjectAs.
        if (spec.isIndirect()) return associated_.count(spec.getObjGen()) > 0;
        for (const QPDFObjectHandle& d : associatedDirect_) {
            if (d.isSameObjectAs(spec)) return true;
        }
        return false;
    }

    // 6.8: every embedded file.
    void EmbeddedFiles(QPDFObjectHandle root) {
        // The catalog's own /AF is recorded first. add keeps only specifications with an /EF
        // dictionary and takes each indirect one once. Every specification is gathered, and every
        // /AF is recorded, before any is judged, so an association found late in the walk still
        // counts.
        AssociatedFiles(root);
        std::vector<QPDFObjectHandle> specs;
        std::set<QPDFObjGen> seen;
        auto add = [&](QPDFObjectHandle spec) {
            if (!spec.isDictionary() || !spec.getKey("/EF").isDictionary()) return;
            if (spec.isIndirect() && !seen.insert(spec.getObjGen()).second) return;
            specs.push_back(spec);
        };
        QPDFObjectHandle names = root.getKey("/Names");
        std::set<QPDFObjGen> nodes;
        if (names.isDictionary()) NameTree(names.getKey("/EmbeddedFiles"), add, nodes, 0);
        // The objects whose text names /EF, /Filespec or /AF, with the
        // dictionaries written inside them.
        std::function<void(QPDFObjectHandle, int)> visit = [&](QPDFObjectHandle o, int depth) {
            // Only direct children are followed, down to depth 4; indirect children are not, and a
            // stream only contributes its /AF, never its contents. A dictionary with /Type
            // /Filespec or /EF is offered to add.
            if (depth > 4) return;
            if (o.isStream()) {
                if (o.getDict().hasKey("/AF")) AssociatedFiles(o);
                return;
            }
            if (o.isArray()) {
                for (int i = 0; i < o.getArrayNItems() && i < 10000; ++i) {
                    if (!o.getArrayItem(i).isIndirect()) visit(o.getArrayItem(i), depth + 1);
                }
                return;
            }
            if (!o.isDictionary()) return;
            if (o.getKey("/Type").isNameAndEquals("/Filespec") || o.hasKey("/EF")) add(o);
            if (o.hasKey("/AF")) AssociatedFiles(o);
            for (const std::string& key : o.getKeys()) {
                if (!o.getKey(key).isIndirect()) visit(o.getKey(key), depth + 1);
            }
        };
        for (const QPDFObjGen& og : c_.attachmentObjects) visit(c_.pdf.getObject(og), 0);
        for (QPDFObjectHandle spec : specs) EmbeddedFile(spec);
    }

    // Each node once: kids that repeat a node would otherwise multiply the walk.
    template <class Add>
    void NameTree(QPDFObjectHandle node, Add& add, std::set<QPDFObjGen>& nodes, int depth) {
        // Indirect nodes are visited once and depth stops at 32. /Names holds key/value pairs, so
        // values sit at odd indexes: in [(a.xml) 12 0 R] the value is item 1.
        if (!node.isDictionary() || depth > 32) return;
        if (node.isIndirect() && !nodes.insert(node.getObjGen()).second) return;
        QPDFObjectHandle names = node.getKey("/Names");
        if (names.isArray()) {
            for (int i = 1; i < names.getArrayNItems(); i += 2) add(names.getArrayItem(i));
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (int i = 0; i < kids.getArrayNItems() && i < 100000; ++i)
                NameTree(kids.getArrayItem(i), add, nodes, depth + 1);
        }
    }

    void EmbeddedFile(QPDFObjectHandle spec) {
        // The message name prefers /UF, then /F, then the object id. The data stream is likewise
        // taken from /EF /UF before /EF /F.
        std::string name = spec.getKey("/UF").isString()  ? spec.getKey("/UF").getUTF8Value()
                           : spec.getKey("/F").isString() ? spec.getKey("/F").getUTF8Value()
                                                          : Obj(spec);
        const std::string what = "Die eingebettete Datei " + Quote(name);
        QPDFObjectHandle ef = spec.getKey("/EF");
        QPDFObjectHandle stream = ef.getKey("/UF").isStream() ? ef.getKey("/UF") : ef.getKey("/F");
        // For part 2 the only rule is that the file is PDF/A-1 or PDF/A-2; missing data or data
        // that cannot be read count as failures. The other entries are demanded for any other
        // part.
        if (c_.part == Part::PdfA2) {
            std::string data;
            if (!stream.isStream() || !c_.StreamData(stream, data, kMaxEmbeddedPdfBytes) || !IsPdfA12(data)) {
                c_.findings.Error("6.8", what + " ist keine PDF/A-1- oder PDF/A-2-Datei");
            }
            return;
        }
        if (!spec.getKey("/AFRelationship").isName()) {
            c_.findings.Error("6.8", what + " hat keine Beziehung zum Dokument (/AFRelationship)");
        }
        if (!IsAssociated(spec)) {
            c_.findings.Error("6.8", what + " ist keinem Objekt des Dokuments zugeordnet (/AF)");
        }
        if (!spec.getKey("/F").isString() || !spec.getKey("/UF").isString()) {
            c_.findings.Error("6.8", what + " hat nicht beide Dateinamen (/F und /UF)");
        }
        if (stream.isStream() && !stream.getDict().getKey("/Subtype").isName()) {
            c_.findings.Error("6.8", what + " hat keinen Medientyp (/Subtype)");
        }
    }

    // Whether the bytes are a PDF whose metadata claim PDF/A-1 or PDF/A-2.
    bool IsPdfA12(const std::string& data) {
        // Anything not starting with "%PDF-" fails, including data shorter than five bytes. The
        // bytes are opened as a separate document with warnings off, and any exception while
        // opening or reading it counts as not PDF/A-1 or PDF/A-2.
        if (data.compare(0, 5, "%PDF-") != 0) return false;
        try {
            QPDF inner;
            inner.setSuppressWarnings(true);
            inner.processMemoryFile("embedded", data.data(), data.size());
            QPDFObjectHandle m = inner.getRoot().getKey("/Metadata");
            std::string xmp;
            if (!m.isStream() || !c_.StreamData(m, xmp, kMaxMetadataBytes)) return false;
            CatalogMetadata meta;
            // The metadata are marked present and readable so that ReadClaim judges the parsed
            // XMP; only a claimed part "1" or "2" passes.
            meta.present = meta.readable = true;
            meta.doc = xml::Parse(xmp);
            const std::string part = ReadClaim(meta).part;
            return part == "1" || part == "2";
        } catch (const std::exception&) {
            return false;
        }
    }

    Context& c_;
    ColourRules colours_;
    FontUses fonts_;
    Walker walker_;
    // Indirect actions already judged during this run, across all callers of Action.
    std::set<QPDFObjGen> actions_;
    // Indirect file specifications named by some /AF entry.
    std::set<QPDFObjGen> associated_;
    // Direct file specifications written inside an /AF array, matched by handle identity.
    std::vector<QPDFObjectHandle> associatedDirect_;
    int actionCount_ = 0;
};

}  // namespace

// The metadata vector is passed by reference to the walker, on which the page and annotation
// passes call NoteMetadata; one DocumentRules serves a single run.
void CheckDocument(Context& c, std::vector<QPDFObjectHandle>& metadataStreams) {
    DocumentRules rules(c, metadataStreams);
    rules.Run();
}

}  // namespace sx::pdfa
