// 6.2.3 Output intent, 6.2.4 Colour spaces.
#include "PlainText.h"
#include "pdfa/Chars.h"
#include "pdfa/Graphics.h"
#include "pdfa/Rules.h"

namespace sx::pdfa {

namespace {

// 8u << 20 is 8 MiB. A profile that StreamData cannot deliver within this limit gets no device
// class test and is reported by Profile as no valid ICC profile.
constexpr size_t kMaxProfileBytes = 8u << 20;
// UseSpace stops once depth exceeds 16, so base, alternate and Default colour spaces that lead
// back to each other end after at most 17 levels.
constexpr int kMaxNesting = 16;

std::string Obj(QPDFObjectHandle o) {
    return o.isIndirect() ? "Objekt " + plain::Digits(o.getObjectID()) : std::string("einem direkten Objekt");
}

const char* ModelName(Model m) {
    switch (m) {
        case Model::Gray: return "Graustufen";
        case Model::Rgb: return "RGB";
        case Model::Cmyk: return "CMYK";
        case Model::Lab: return "Lab";
        default: return "keinem";
    }
}

bool IsDevice(const std::string& name) {
    return name == "/DeviceGray" || name == "/DeviceRGB" || name == "/DeviceCMYK";
}

// The names of process colorants, which are no spot colours.
bool IsProcessColorant(const std::string& name) {
    return name == "/Cyan" || name == "/Magenta" || name == "/Yellow" || name == "/Black" || name == "/None" ||
           name == "/All" || name == "/Red" || name == "/Green" || name == "/Blue" || name == "/Gray";
}

// Two objects with the same content: the same object, or equal values
// (streams: equal dictionaries and data).
bool SameContent(Context& c, QPDFObjectHandle a, QPDFObjectHandle b) {
    // Identical indirect objects match without reading any data.
    if (a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen()) return true;
    if (a.isStream() != b.isStream()) return false;
    // Non-streams compare by their text with all references resolved, so two separate copies of
    // the same array match.
    if (!a.isStream()) return a.unparseResolved() == b.unparseResolved();
    if (a.getDict().unparseResolved() != b.getDict().unparseResolved()) return false;
    std::string da, db;
    // Each stream's data is read up to 1 MiB; if either cannot be read within that, the two count
    // as different.
    return c.StreamData(a, da, 1u << 20) && c.StreamData(b, db, 1u << 20) && da == db;
}

}  // namespace

// Decodes each profile once per object and caches its model, component count and fault. Every call
// reports a cached fault again under the clause it is given.
Model ColourRules::Profile(QPDFObjectHandle stream, const std::string& what, int* components, const char* clause) {
    // A missing or non-stream profile yields Model::None with no finding here; the caller decides
    // what that means.
    if (!stream.isStream()) return Model::None;
    const QPDFObjGen og = stream.getObjGen();
    auto cached = profiles_.find(og);
    if (cached == profiles_.end()) {
        std::string data;
        ProfileFacts facts;
        // The size test runs first, so the reads at offsets up to 40 only happen on data at least
        // as long as the 128-byte ICC header.
        if (!c_.StreamData(stream, data, kMaxProfileBytes) || data.size() < 128 || data.substr(36, 4) != "acsp") {
            facts.fault = "ist kein gültiges ICC-Profil";
        } else if (static_cast<unsigned char>(data[8]) > 4) {
            facts.fault =
                "hat die Version " + plain::Digits(static_cast<unsigned char>(data[8])) + " (höchstens 4 ist erlaubt)";
        } else {
            const std::string space = data.substr(16, 4);
            if (space == "GRAY") facts.model = Model::Gray, facts.components = 1;
            else if (space == "RGB ") facts.model = Model::Rgb, facts.components = 3;
            else if (space == "CMYK") facts.model = Model::Cmyk, facts.components = 4;
            else if (space == "Lab ") facts.model = Model::Lab, facts.components = 3;
            else facts.model = Model::Other;
        }
        // Faulty profiles are cached too, so a broken profile shared by many colour spaces is
        // decoded only once.
        cached = profiles_.emplace(og, std::move(facts)).first;
    }
    // Once per clause: the same broken profile as output intent and as colour space breaks both rules.
    if (!cached->second.fault.empty()) {
        c_.findings.Error(clause, "Das ICC-Profil " + Obj(stream) + " (" + what + ") " + cached->second.fault);
    }
    if (components != nullptr) *components = cached->second.components;
    return cached->second.model;
}

// Keeps the first /DestOutputProfile stream of any intent and reports intents that name a
// different one. It also notes whether any intent has /S /GTS_PDFA1. The profile judged is that
// first one, whichever intent it came from.
void ColourRules::CheckOutputIntents() {
    QPDFObjectHandle intents = c_.pdf.getRoot().getKey("/OutputIntents");
    if (!intents.isArray()) return;
    QPDFObjectHandle profile;
    bool pdfa = false;
    for (int i = 0; i < intents.getArrayNItems(); ++i) {
        QPDFObjectHandle oi = intents.getArrayItem(i);
        if (!oi.isDictionary()) continue;
        QPDFObjectHandle dest = oi.getKey("/DestOutputProfile");
        if (dest.isStream()) {
            if (profile.isInitialized() && profile.getObjGen() != dest.getObjGen()) {
                c_.findings.Error("6.2.3",
                                  "Die Ausgabebedingungen (/OutputIntents) verweisen auf verschiedene ICC-Profile");
            }
            if (!profile.isInitialized()) profile = dest;
        }
        if (oi.getKey("/S").isName() && oi.getKey("/S").getName() == "/GTS_PDFA1") pdfa = true;
    }
    if (!pdfa) return;
    if (!profile.isInitialized()) {
        c_.findings.Error("6.2.3", "Die PDF/A-Ausgabebedingung hat kein ICC-Profil (/DestOutputProfile)");
        return;
    }
    std::string data;
    // The device class is tested only when the header is readable. An unreadable profile goes on
    // to Profile, which reports it as invalid.
    if (c_.StreamData(profile, data, kMaxProfileBytes) && data.size() >= 128 && data.substr(36, 4) == "acsp") {
        const std::string cls = data.substr(12, 4);
        // A profile of another class returns before outputIntent is set, so later device colours
        // are judged as if there were no output intent.
        if (cls != "prtr" && cls != "mntr") {
            c_.findings.Error(
                "6.2.3", "Das ICC-Profil der Ausgabebedingung ist kein Ausgabe- oder Monitorprofil (Geräteklasse " +
                             Quote(cls) + ")");
            return;
        }
    }
    const Model m = Profile(profile, "Ausgabebedingung", nullptr, "6.2.3");
    // Only Gray, RGB and CMYK profiles become the output intent; a Lab or unrecognised profile is
    // reported and leaves outputIntent unchanged.
    if (m == Model::Gray || m == Model::Rgb || m == Model::Cmyk) {
        c_.outputIntent = m;
    } else if (m != Model::None) {
        c_.findings.Error("6.2.3", "Das ICC-Profil der Ausgabebedingung ist weder Grau, RGB noch CMYK");
    }
}

QPDFObjectHandle ColourRules::DefaultSpace(const std::string& family, const Scope& scope) const {
    const std::string key = "/Default" + family.substr(7);  // /DeviceRGB -> /DefaultRGB
    // The default colour spaces of the current resources: the stream's own,
    // or, for a stream without resources, those around it.
    for (const Scope* s = &scope; s != nullptr; s = s->parent) {
        // Scopes without a resource dictionary are passed over. The first scope that has one ends
        // the search whether or not it holds the key, so an outer scope's Default space is then
        // not consulted.
        if (!s->resources.isDictionary()) continue;
        QPDFObjectHandle spaces = s->resources.getKey("/ColorSpace");
        if (spaces.isDictionary() && spaces.hasKey(key)) return spaces.getKey(key);
        break;
    }
    return {};
}

// A Default space of the current resources replaces the device space and is judged as a colour
// space one level deeper. Only without one is the device family matched against the output intent.
void ColourRules::UseDeviceFamily(const std::string& family, const Scope& scope, bool overprint, int depth,
                                  const char* clause) {
    QPDFObjectHandle fallback = DefaultSpace(family, scope);
    if (fallback.isInitialized() && !fallback.isNull()) {
        // A /DefaultRGB that is itself /DeviceRGB leads back here; the depth bound ends that loop.
        UseSpace(fallback, scope, overprint, depth + 1, clause);
        return;
    }
    const Model oi = c_.outputIntent;
    bool ok = false;
    // DeviceGray passes with any output intent and the others only with their own model. Under a
    // CMYK intent, DeviceGray and DeviceCMYK pass but DeviceRGB does not.
    if (family == "/DeviceGray") ok = oi != Model::None;
    else if (family == "/DeviceRGB") ok = oi == Model::Rgb;
    else if (family == "/DeviceCMYK") ok = oi == Model::Cmyk;
    if (ok) return;
    // For /DeviceRGB, name is DeviceRGB and name.substr(6) is RGB, which gives DefaultRGB in the
    // message.
    const std::string name = NameText(family);
    if (oi == Model::None) {
        c_.findings.Error(
            clause,
            name + " wird auf " + scope.where +
                " verwendet, aber das Dokument hat keine PDF/A-Ausgabebedingung und keinen Ersatzfarbraum (Default" +
                name.substr(6) + ")");
    } else {
        c_.findings.Error(clause, name + " wird auf " + scope.where +
                                      " verwendet, aber die PDF/A-Ausgabebedingung hat ein " + ModelName(oi) +
                                      "-Profil und es gibt keinen Ersatzfarbraum (Default" + name.substr(6) + ")");
    }
}

void ColourRules::UseDevice(const std::string& family, const Scope& scope, bool overprint) {
    UseDeviceFamily(family, scope, overprint, 0, "6.2.4.3");
}

void ColourRules::Use(QPDFObjectHandle space, const Scope& scope, bool overprint) {
    UseSpace(space, scope, overprint, 0);
}

// The slash is removed first. A colorant that was not a name arrives empty and passes.
void ColourRules::CheckColorantName(const std::string& name, const std::string& where) {
    if (!IsUtf8(NameText(name))) c_.findings.Error("6.1.8", "Der Farbname in " + where + " ist kein gültiges UTF-8");
}

// The first Separation array seen with a name is kept. A later one with that name, unless it is
// the same indirect object, must match it first in alternate space (item 2) and then in tint
// transform (item 3). Only the first difference is reported, and arrays shorter than four items
// are not compared.
void ColourRules::CheckSeparation(const std::string& name, QPDFObjectHandle array) {
    auto [it, fresh] = separations_.emplace(name, array);
    if (fresh || (array.isIndirect() && it->second.getObjGen() == array.getObjGen())) return;
    QPDFObjectHandle before = it->second;
    if (before.getArrayNItems() < 4 || array.getArrayNItems() < 4) return;
    if (!SameContent(c_, before.getArrayItem(2), array.getArrayItem(2))) {
        c_.findings.Error("6.2.4.4", "Zwei Separation-Farbräume mit dem Namen " + Quote(NameText(name)) +
                                         " haben verschiedene Alternativfarbräume");
    } else if (!SameContent(c_, before.getArrayItem(3), array.getArrayItem(3))) {
        c_.findings.Error("6.2.4.4", "Zwei Separation-Farbräume mit dem Namen " + Quote(NameText(name)) +
                                         " haben verschiedene Umrechnungsfunktionen (tintTransform)");
    }
}

// Follows a colour space down to what it paints with. ICC profiles are checked; Indexed, Pattern,
// Separation and DeviceN descend into their base or alternate space; device families go to
// UseDeviceFamily. Other families are not checked here, and malformed arrays are ignored without a
// finding.
void ColourRules::UseSpace(QPDFObjectHandle space, const Scope& scope, bool overprint, int depth, const char* clause) {
    if (depth > kMaxNesting || !space.isInitialized()) return;
    if (space.isName()) {
        const std::string name = space.getName();
        if (IsDevice(name)) UseDeviceFamily(name, scope, overprint, depth, clause);
        return;  // CalGray etc. cannot be names; /Pattern alone has no colour of its own
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return;
    const std::string family = space.getArrayItem(0).getName();
    const int n = space.getArrayNItems();
    if (family == "/ICCBased") {
        QPDFObjectHandle stream = n > 1 ? space.getArrayItem(1) : QPDFObjectHandle();
        int components = 0;
        // Called without a clause, so Profile's default clause applies.
        const Model m = Profile(stream, "ICCBased-Farbraum", &components);
        if (stream.isStream() && m != Model::None) {
            QPDFObjectHandle declared = stream.getDict().getKey("/N");
            // For example, /N 3 on a CMYK profile with 4 components is reported.
            if (declared.isInteger() && components > 0 && declared.getIntValue() != components) {
                c_.findings.Error(
                    "6.2.4.2", "/N des ICC-Profils " + Obj(stream) + " (" + plain::Digits(declared.getIntValue()) +
                                   ") passt nicht zu seinem Farbraum (" + plain::Digits(components) + " Komponenten)");
            }
            // Overprint is reported only with a CMYK profile; with Gray, RGB or Lab profiles it is
            // accepted.
            if (overprint && m == Model::Cmyk) {
                c_.findings.Error(
                    "6.2.4.2",
                    "Auf " + scope.where +
                        " wird in einem ICCBased-CMYK-Farbraum mit Überdrucken und Überdruckmodus 1 (OPM) gemalt");
            }
        }
        return;
    }
    if (family == "/Indexed" || family == "/I") {
        // The base of an indexed space is judged without overprint.
        if (n > 1) UseSpace(space.getArrayItem(1), scope, false, depth + 1);
        return;
    }
    if (family == "/Pattern") {
        // The optional second entry is the pattern's underlying space, judged with the caller's
        // overprint flag.
        if (n > 1) UseSpace(space.getArrayItem(1), scope, overprint, depth + 1);
        return;
    }
    if (family == "/Separation") {
        if (n < 4) return;
        // A colorant that is not a name becomes the empty string and is then recorded under that
        // key like any other.
        const std::string name = space.getArrayItem(1).isName() ? space.getArrayItem(1).getName() : "";
        CheckColorantName(name, "einem Separation-Farbraum");
        if (name != "/All" && name != "/None") CheckSeparation(name, space);
        UseSpace(space.getArrayItem(2), scope, overprint, depth + 1, "6.2.4.4");
        return;
    }
    if (family == "/DeviceN") {
        if (n < 4) return;
        QPDFObjectHandle names = space.getArrayItem(1);
        // Too many components are reported, but the space is still checked.
        if (names.isArray() && names.getArrayNItems() > 32) {
            c_.findings.Error("6.1.13", "Ein DeviceN-Farbraum hat " + plain::Digits(names.getArrayNItems()) +
                                            " Farbkomponenten (höchstens 32)");
        }
        QPDFObjectHandle colorants;
        if (n > 4 && space.getArrayItem(4).isDictionary()) colorants = space.getArrayItem(4).getKey("/Colorants");
        if (names.isArray()) {
            for (int i = 0; i < names.getArrayNItems(); ++i) {
                if (!names.getArrayItem(i).isName()) continue;
                const std::string name = names.getArrayItem(i).getName();
                CheckColorantName(name, "einem DeviceN-Farbraum");
                if (IsProcessColorant(name)) continue;
                // Each spot colour needs an array entry in /Colorants; without the dictionary,
                // every spot colour is reported.
                if (!colorants.isDictionary() || !colorants.getKey(name).isArray()) {
                    c_.findings.Error("6.2.4.4", "Die Schmuckfarbe " + Quote(NameText(name)) +
                                                     " eines DeviceN-Farbraums fehlt in seinem Colorants-Wörterbuch");
                }
            }
        }
        if (colorants.isDictionary()) {
            for (const std::string& key : colorants.getKeys()) {
                QPDFObjectHandle sep = colorants.getKey(key);
                // Each Colorants entry joins the same-name comparison with the Separation spaces
                // this object has already seen.
                if (sep.isArray() && sep.getArrayNItems() >= 4) CheckSeparation(key, sep);
            }
        }
        UseSpace(space.getArrayItem(2), scope, overprint, depth + 1, "6.2.4.4");
        return;
    }
    // Device families written as arrays, such as [/DeviceRGB], are judged like the bare names.
    if (IsDevice(family)) UseDeviceFamily(family, scope, overprint, depth, clause);
}

// A device blending space of a transparency group is matched against the output intent under
// 6.2.10 without looking at Default spaces. Any other space goes through UseSpace without
// overprint.
void ColourRules::UseBlending(QPDFObjectHandle space, const Scope& scope) {
    if (space.isName() && IsDevice(space.getName())) {
        const std::string family = space.getName();
        const Model oi = c_.outputIntent;
        const bool ok = family == "/DeviceGray"  ? oi != Model::None
                        : family == "/DeviceRGB" ? oi == Model::Rgb
                                                 : oi == Model::Cmyk;
        if (!ok) {
            c_.findings.Error("6.2.10", NameText(family) + " ist der Mischfarbraum einer Transparenzgruppe auf " +
                                            scope.where + ", passt aber nicht zur PDF/A-Ausgabebedingung (" +
                                            ModelName(oi) + ")");
        }
        return;
    }
    UseSpace(space, scope, false, 0);
}

}  // namespace sx::pdfa
