/*
 * Knows the value types of XMP properties and checks read values against them. Built-in tables
 * give, per namespace, each known property's type as text such as "Bag ProperName", and the fields
 * of known structure types; XmpSchemas::Predefined loads them once into one shared XmpSchemas.
 * ParseType turns such a text into an XmpType (shape, item shape, simple type, structure), looking
 * structure names up among the structures added so far. TypeMismatch then walks an XmpValue
 * produced by ReadXmp against an XmpType, parsing field types on the way, and returns a message
 * for the first mismatch or an empty string when the value fits.
 */
#include "pdfa/XmpTypes.h"

#include "pdfa/Chars.h"

namespace sx::pdfa {

namespace {

// One property or field: its local name and its type as text, which is parsed only when ParseType
// meets it.
struct PropertyRow {
    const char* name;
    const char* type;
};

// All properties known in one namespace, keyed by the namespace URI a packet must use for them.
struct SchemaRow {
    const char* ns;
    std::vector<PropertyRow> properties;
};

// The predefined schemas. The XMP specification of 2005 is the basis; the
// properties later editions added are known too, so that documents of
// today's producers are not refused for them.
const std::vector<SchemaRow>& PredefinedSchemas() {
    // Built once, on the first call. Each type text here is meant for ParseType: a simple type
    // name, a structure name from PredefinedStructs, either one preceded by "Bag ", "Seq " or "Alt
    // ", or "Lang Alt"; for a text naming none of these ParseType returns false.
    static const std::vector<SchemaRow> rows = {
        {"http://purl.org/dc/elements/1.1/",
         {{"contributor", "Bag ProperName"},
          {"coverage", "Text"},
          {"creator", "Seq ProperName"},
          {"date", "Seq Date"},
          {"description", "Lang Alt"},
          {"format", "MIMEType"},
          {"identifier", "Text"},
          {"language", "Bag Locale"},
          {"publisher", "Bag ProperName"},
          {"relation", "Bag Text"},
          {"rights", "Lang Alt"},
          {"source", "Text"},
          {"subject", "Bag Text"},
          {"title", "Lang Alt"},
          {"type", "Bag Text"}}},
        {"http://ns.adobe.com/xap/1.0/",
         {{"Advisory", "Bag XPath"},
          {"BaseURL", "URL"},
          {"CreateDate", "Date"},
          {"CreatorTool", "AgentName"},
          {"Identifier", "Bag Text"},
          {"Label", "Text"},
          {"MetadataDate", "Date"},
          {"ModifyDate", "Date"},
          {"Nickname", "Text"},
          {"Rating", "Real"},
          {"Thumbnails", "Alt Thumbnail"}}},
        {"http://ns.adobe.com/xap/1.0/rights/",
         {{"Certificate", "URL"},
          {"Marked", "Boolean"},
          {"Owner", "Bag ProperName"},
          {"UsageTerms", "Lang Alt"},
          {"WebStatement", "URL"}}},
        {"http://ns.adobe.com/xap/1.0/mm/",
         {{"DerivedFrom", "ResourceRef"},
          {"DocumentID", "URI"},
          {"History", "Seq ResourceEvent"},
          {"Ingredients", "Bag ResourceRef"},
          {"InstanceID", "URI"},
          {"LastURL", "URL"},
          {"ManagedFrom", "ResourceRef"},
          {"Manager", "AgentName"},
          {"ManageTo", "URI"},
          {"ManageUI", "URI"},
          {"ManagerVariant", "Text"},
          {"OriginalDocumentID", "Text"},
          {"Pantry", "Bag Text"},
          {"RenditionClass", "RenditionClass"},
          {"RenditionOf", "ResourceRef"},
          {"RenditionParams", "Text"},
          {"SaveID", "Integer"},
          {"VersionID", "Text"},
          {"Versions", "Seq Version"}}},
        {"http://ns.adobe.com/xap/1.0/bj/", {{"JobRef", "Bag Job"}}},
        {"http://ns.adobe.com/xap/1.0/t/pg/",
         {{"MaxPageSize", "Dimensions"},
          {"NPages", "Integer"},
          {"Fonts", "Bag Font"},
          {"Colorants", "Seq Colorant"},
          {"PlateNames", "Seq Text"},
          {"HasVisibleTransparency", "Boolean"},
          {"HasVisibleOverprint", "Boolean"}}},
        {"http://ns.adobe.com/xmp/1.0/DynamicMedia/",
         {{"projectRef", "ProjectLink"},
          {"videoFrameRate", "Text"},
          {"videoFrameSize", "Dimensions"},
          {"videoPixelAspectRatio", "Rational"},
          {"videoPixelDepth", "Text"},
          {"videoColorSpace", "Text"},
          {"videoAlphaMode", "Text"},
          {"videoAlphaPremultipleColor", "Colorant"},
          {"videoAlphaUnityIsTransparent", "Boolean"},
          {"videoCompressor", "Text"},
          {"videoFieldOrder", "Text"},
          {"pullDown", "Text"},
          {"audioSampleRate", "Integer"},
          {"audioSampleType", "Text"},
          {"audioChannelType", "Text"},
          {"audioCompressor", "Text"},
          {"speakerPlacement", "Text"},
          {"fileDataRate", "Rational"},
          {"tapeName", "Text"},
          {"altTapeName", "Text"},
          {"startTimecode", "Timecode"},
          {"altTimecode", "Timecode"},
          {"duration", "Time"},
          {"scene", "Text"},
          {"shotName", "Text"},
          {"shotDate", "Date"},
          {"shotLocation", "Text"},
          {"logComment", "Text"},
          {"markers", "Seq Marker"},
          {"contributedMedia", "Bag Media"},
          {"absPeakAudioFilePath", "URI"},
          {"relativePeakAudioFilePath", "URI"},
          {"videoModDate", "Date"},
          {"audioModDate", "Date"},
          {"metadataModDate", "Date"},
          {"artist", "Text"},
          {"album", "Text"},
          {"trackNumber", "Integer"},
          {"genre", "Text"},
          {"copyright", "Text"},
          {"releaseDate", "Date"},
          {"composer", "Text"},
          {"engineer", "Text"},
          {"tempo", "Real"},
          {"instrument", "Text"},
          {"introTime", "Time"},
          {"outCue", "Time"},
          {"relativeTimestamp", "Time"},
          {"loop", "Boolean"},
          {"numberOfBeats", "Real"},
          {"key", "Text"},
          {"stretchMode", "Text"},
          {"timeScaleParams", "timeScaleStretch"},
          {"resampleParams", "resampleStretch"},
          {"beatSpliceParams", "beatSpliceStretch"},
          {"timeSignature", "Text"},
          {"scaleType", "Text"}}},
        {"http://ns.adobe.com/pdf/1.3/",
         {{"Keywords", "Text"}, {"PDFVersion", "Text"}, {"Producer", "AgentName"}, {"Trapped", "Text"}}},
        {"http://ns.adobe.com/photoshop/1.0/",
         {{"AuthorsPosition", "Text"},
          {"CaptionWriter", "ProperName"},
          {"Category", "Text"},
          {"City", "Text"},
          {"ColorMode", "Integer"},
          {"Country", "Text"},
          {"Credit", "Text"},
          {"DateCreated", "Date"},
          {"DocumentAncestors", "Bag Text"},
          {"Headline", "Text"},
          {"History", "Text"},
          {"ICCProfile", "Text"},
          {"Instructions", "Text"},
          {"Source", "Text"},
          {"State", "Text"},
          {"SupplementalCategories", "Bag Text"},
          {"TransmissionReference", "Text"},
          {"Urgency", "Integer"}}},
        {"http://ns.adobe.com/camera-raw-settings/1.0/",
         {{"AutoBrightness", "Boolean"},
          {"AutoContrast", "Boolean"},
          {"AutoExposure", "Boolean"},
          {"AutoShadows", "Boolean"},
          {"BlueHue", "Integer"},
          {"BlueSaturation", "Integer"},
          {"Brightness", "Integer"},
          {"CameraProfile", "Text"},
          {"ChromaticAberrationB", "Integer"},
          {"ChromaticAberrationR", "Integer"},
          {"ColorNoiseReduction", "Integer"},
          {"Contrast", "Integer"},
          {"CropTop", "Real"},
          {"CropLeft", "Real"},
          {"CropBottom", "Real"},
          {"CropRight", "Real"},
          {"CropAngle", "Real"},
          {"CropWidth", "Real"},
          {"CropHeight", "Real"},
          {"CropUnits", "Integer"},
          {"Exposure", "Real"},
          {"GreenHue", "Integer"},
          {"GreenSaturation", "Integer"},
          {"HasCrop", "Boolean"},
          {"HasSettings", "Boolean"},
          {"LuminanceSmoothing", "Integer"},
          {"RawFileName", "Text"},
          {"RedHue", "Integer"},
          {"RedSaturation", "Integer"},
          {"Saturation", "Integer"},
          {"Shadows", "Integer"},
          {"ShadowTint", "Integer"},
          {"Sharpness", "Integer"},
          {"Temperature", "Integer"},
          {"Tint", "Integer"},
          {"ToneCurve", "Seq Text"},
          {"ToneCurveName", "Text"},
          {"Version", "Text"},
          {"VignetteAmount", "Integer"},
          {"VignetteMidpoint", "Integer"},
          {"WhiteBalance", "Text"}}},
        {"http://ns.adobe.com/tiff/1.0/",
         {{"ImageWidth", "Integer"},
          {"ImageLength", "Integer"},
          {"BitsPerSample", "Seq Integer"},
          {"Compression", "Integer"},
          {"PhotometricInterpretation", "Integer"},
          {"Orientation", "Integer"},
          {"SamplesPerPixel", "Integer"},
          {"PlanarConfiguration", "Integer"},
          {"YCbCrSubSampling", "Seq Integer"},
          {"YCbCrPositioning", "Integer"},
          {"XResolution", "Rational"},
          {"YResolution", "Rational"},
          {"ResolutionUnit", "Integer"},
          {"TransferFunction", "Seq Integer"},
          {"WhitePoint", "Seq Rational"},
          {"PrimaryChromaticities", "Seq Rational"},
          {"YCbCrCoefficients", "Seq Rational"},
          {"ReferenceBlackWhite", "Seq Rational"},
          {"DateTime", "Date"},
          {"ImageDescription", "Lang Alt"},
          {"Make", "ProperName"},
          {"Model", "ProperName"},
          {"Software", "AgentName"},
          {"Artist", "ProperName"},
          {"Copyright", "Lang Alt"},
          {"NativeDigest", "Text"}}},
        {"http://ns.adobe.com/exif/1.0/",
         {{"ExifVersion", "Text"},
          {"FlashpixVersion", "Text"},
          {"ColorSpace", "Integer"},
          {"ComponentsConfiguration", "Seq Integer"},
          {"CompressedBitsPerPixel", "Rational"},
          {"PixelXDimension", "Integer"},
          {"PixelYDimension", "Integer"},
          {"UserComment", "Lang Alt"},
          {"RelatedSoundFile", "Text"},
          {"DateTimeOriginal", "Date"},
          {"DateTimeDigitized", "Date"},
          {"ExposureTime", "Rational"},
          {"FNumber", "Rational"},
          {"ExposureProgram", "Integer"},
          {"SpectralSensitivity", "Text"},
          {"ISOSpeedRatings", "Seq Integer"},
          {"OECF", "OECF/SFR"},
          {"ShutterSpeedValue", "Rational"},
          {"ApertureValue", "Rational"},
          {"BrightnessValue", "Rational"},
          {"ExposureBiasValue", "Rational"},
          {"MaxApertureValue", "Rational"},
          {"SubjectDistance", "Rational"},
          {"MeteringMode", "Integer"},
          {"LightSource", "Integer"},
          {"Flash", "Flash"},
          {"FocalLength", "Rational"},
          {"SubjectArea", "Seq Integer"},
          {"FlashEnergy", "Rational"},
          {"SpatialFrequencyResponse", "OECF/SFR"},
          {"FocalPlaneXResolution", "Rational"},
          {"FocalPlaneYResolution", "Rational"},
          {"FocalPlaneResolutionUnit", "Integer"},
          {"SubjectLocation", "Seq Integer"},
          {"ExposureIndex", "Rational"},
          {"SensingMethod", "Integer"},
          {"FileSource", "Integer"},
          {"SceneType", "Integer"},
          {"CFAPattern", "CFAPattern"},
          {"CustomRendered", "Integer"},
          {"ExposureMode", "Integer"},
          {"WhiteBalance", "Integer"},
          {"DigitalZoomRatio", "Rational"},
          {"FocalLengthIn35mmFilm", "Integer"},
          {"SceneCaptureType", "Integer"},
          {"GainControl", "Integer"},
          {"Contrast", "Integer"},
          {"Saturation", "Integer"},
          {"Sharpness", "Integer"},
          {"DeviceSettingDescription", "DeviceSettings"},
          {"SubjectDistanceRange", "Integer"},
          {"ImageUniqueID", "Text"},
          {"GPSVersionID", "Text"},
          {"GPSLatitude", "GPSCoordinate"},
          {"GPSLongitude", "GPSCoordinate"},
          {"GPSAltitudeRef", "Integer"},
          {"GPSAltitude", "Rational"},
          {"GPSTimeStamp", "Date"},
          {"GPSSatellites", "Text"},
          {"GPSStatus", "Text"},
          {"GPSMeasureMode", "Text"},
          {"GPSDOP", "Rational"},
          {"GPSSpeedRef", "Text"},
          {"GPSSpeed", "Rational"},
          {"GPSTrackRef", "Text"},
          {"GPSTrack", "Rational"},
          {"GPSImgDirectionRef", "Text"},
          {"GPSImgDirection", "Rational"},
          {"GPSMapDatum", "Text"},
          {"GPSDestLatitude", "GPSCoordinate"},
          {"GPSDestLongitude", "GPSCoordinate"},
          {"GPSDestBearingRef", "Text"},
          {"GPSDestBearing", "Rational"},
          {"GPSDestDistanceRef", "Text"},
          {"GPSDestDistance", "Rational"},
          {"GPSProcessingMethod", "Text"},
          {"GPSAreaInformation", "Text"},
          {"GPSDifferential", "Integer"},
          {"NativeDigest", "Text"}}},
        {"http://ns.adobe.com/exif/1.0/aux/", {{"Lens", "Text"}, {"SerialNumber", "Text"}}},
        {"http://www.aiim.org/pdfa/ns/id/",
         {{"part", "Integer"}, {"conformance", "Text"}, {"amd", "Text"}, {"corr", "Text"}}},
    };
    return rows;
}

// A structure type: the name type texts refer to it by (case aside), the namespace its fields must
// be in to be checked, and its fields with their types.
struct StructRow {
    const char* name;
    const char* ns;
    std::vector<PropertyRow> fields;
};

// Namespaces shared by several structures below.
constexpr const char* kNsDynamicMedia = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
constexpr const char* kNsExif = "http://ns.adobe.com/exif/1.0/";

const std::vector<StructRow>& PredefinedStructs() {
    // Built once, on the first call. Field types may name other structures, as the event field of
    // Version names ResourceEvent; such names are resolved only when a value is checked.
    static const std::vector<StructRow> rows = {
        {"Dimensions",
         "http://ns.adobe.com/xap/1.0/sType/Dimensions#",
         {{"w", "Real"}, {"h", "Real"}, {"unit", "Text"}}},
        {"Thumbnail",
         "http://ns.adobe.com/xap/1.0/g/img/",
         {{"height", "Integer"}, {"width", "Integer"}, {"format", "Text"}, {"image", "Text"}}},
        {"ResourceEvent",
         "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#",
         {{"action", "Text"},
          {"changed", "Text"},
          {"instanceID", "URI"},
          {"parameters", "Text"},
          {"softwareAgent", "AgentName"},
          {"when", "Date"}}},
        {"ResourceRef",
         "http://ns.adobe.com/xap/1.0/sType/ResourceRef#",
         {{"instanceID", "URI"},
          {"documentID", "URI"},
          {"versionID", "Text"},
          {"renditionClass", "RenditionClass"},
          {"renditionParams", "Text"},
          {"manager", "AgentName"},
          {"managerVariant", "Text"},
          {"manageTo", "URI"},
          {"manageUI", "URI"},
          {"originalDocumentID", "Text"},
          {"filePath", "URI"},
          {"fromPart", "Text"},
          {"toPart", "Text"},
          {"lastModifyDate", "Date"},
          {"maskMarkers", "Text"},
          {"partMapping", "Text"},
          {"alternatePaths", "Seq URI"}}},
        {"Version",
         "http://ns.adobe.com/xap/1.0/sType/Version#",
         {{"comments", "Text"},
          {"event", "ResourceEvent"},
          {"modifyDate", "Date"},
          {"modifier", "ProperName"},
          {"version", "Text"}}},
        {"Job", "http://ns.adobe.com/xap/1.0/sType/Job#", {{"name", "Text"}, {"id", "Text"}, {"url", "URL"}}},
        {"Colorant",
         "http://ns.adobe.com/xap/1.0/g/",
         {{"swatchName", "Text"},
          {"mode", "Text"},
          {"type", "Text"},
          {"cyan", "Real"},
          {"magenta", "Real"},
          {"yellow", "Real"},
          {"black", "Real"},
          {"red", "Integer"},
          {"green", "Integer"},
          {"blue", "Integer"},
          {"L", "Real"},
          {"A", "Integer"},
          {"B", "Integer"}}},
        {"Font",
         "http://ns.adobe.com/xap/1.0/sType/Font#",
         {{"fontName", "Text"},
          {"fontFamily", "Text"},
          {"fontFace", "Text"},
          {"fontType", "Text"},
          {"versionString", "Text"},
          {"composite", "Boolean"},
          {"fontFileName", "Text"},
          {"childFontFiles", "Seq Text"}}},
        {"beatSpliceStretch",
         kNsDynamicMedia,
         {{"useFileBeatsMarker", "Boolean"}, {"riseInDecibel", "Real"}, {"riseInTimeDuration", "Time"}}},
        {"Marker",
         kNsDynamicMedia,
         {{"startTime", "Time"},
          {"duration", "Time"},
          {"comment", "Text"},
          {"name", "Text"},
          {"location", "URI"},
          {"target", "Text"},
          {"type", "Text"}}},
        {"Media",
         kNsDynamicMedia,
         {{"path", "URI"},
          {"track", "Text"},
          {"startTime", "Time"},
          {"duration", "Time"},
          {"managed", "Boolean"},
          {"webStatement", "URI"}}},
        {"ProjectLink", kNsDynamicMedia, {{"type", "Text"}, {"path", "URI"}}},
        {"resampleStretch", kNsDynamicMedia, {{"quality", "Text"}}},
        {"Time", kNsDynamicMedia, {{"value", "Integer"}, {"scale", "Rational"}}},
        {"Timecode", kNsDynamicMedia, {{"timeValue", "Text"}, {"timeFormat", "Text"}}},
        {"timeScaleStretch",
         kNsDynamicMedia,
         {{"quality", "Text"}, {"frameSize", "Real"}, {"frameOverlappingPercentage", "Real"}}},
        {"Flash",
         kNsExif,
         {{"Fired", "Boolean"},
          {"Return", "Integer"},
          {"Mode", "Integer"},
          {"Function", "Boolean"},
          {"RedEyeMode", "Boolean"}}},
        {"OECF/SFR",
         kNsExif,
         {{"Columns", "Integer"}, {"Rows", "Integer"}, {"Names", "Seq Text"}, {"Values", "Seq Rational"}}},
        {"CFAPattern", kNsExif, {{"Columns", "Integer"}, {"Rows", "Integer"}, {"Values", "Seq Integer"}}},
        {"DeviceSettings", kNsExif, {{"Columns", "Integer"}, {"Rows", "Integer"}, {"Settings", "Seq Text"}}},
    };
    return rows;
}

// Maps a lowercased type name to the simple type its values are checked as. Every name mapped to
// Text accepts any text, so only Boolean, Integer, Real, Date and Rational values are checked for
// their form; "Choice" without "of" stays here, while "... Choice of X" is stripped by ParseType
// first.
struct SimpleName {
    const char* name;
    XmpType::Simple simple;
};

// Simple types by name, compared without case; the choice types take the
// type of their values.
const SimpleName kSimpleTypes[] = {
    {"text", XmpType::Simple::Text},          {"agentname", XmpType::Simple::Text},
    {"propername", XmpType::Simple::Text},    {"uri", XmpType::Simple::Text},
    {"url", XmpType::Simple::Text},           {"xpath", XmpType::Simple::Text},
    {"locale", XmpType::Simple::Text},        {"mimetype", XmpType::Simple::Text},
    {"guid", XmpType::Simple::Text},          {"renditionclass", XmpType::Simple::Text},
    {"gpscoordinate", XmpType::Simple::Text}, {"choice", XmpType::Simple::Text},
    {"open choice", XmpType::Simple::Text},   {"closed choice", XmpType::Simple::Text},
    {"boolean", XmpType::Simple::Boolean},    {"integer", XmpType::Simple::Integer},
    {"real", XmpType::Simple::Real},          {"date", XmpType::Simple::Date},
    {"rational", XmpType::Simple::Rational},
};

// Thin wrappers over the Chars.h helpers, used throughout this file.
std::string Lower(std::string_view s) { return LowerAscii(s); }
std::string_view Trim(std::string_view s) { return TrimWhite(s); }

// True when the first n characters are digits; characters after them are not looked at, which lets
// Date test a prefix. With n == 0 any string passes, the empty one included.
bool Digits(std::string_view s, size_t n) {
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(s[i])) return false;
    }
    return true;
}

// An optional sign, then one or more digits and nothing else: "-7" and "007" pass, "+" and "1.0"
// fail. There is no range limit, so a number too long for any integer type still passes.
bool Integer(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return !s.empty() && Digits(s, s.size());
}

// Optional sign, digits, optional dot and digits, with at least one digit on some side: "5", "5."
// and ".5" pass, "." and "-" fail, and so does "1e3", since no exponent is read. A second dot
// lands in the fraction and fails it.
bool Real(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return false;
    return Digits(whole, whole.size()) && Digits(fraction, fraction.size());
}

// YYYY[-MM[-DD[Thh:mm[:ss[.s+]][TZD]]]] with TZD Z or +hh:mm / -hh:mm.
bool Date(std::string_view s) {
    // Four year digits are required. No field is range-checked, so a month of 13 passes.
    if (!Digits(s, 4)) return false;
    s.remove_prefix(4);
    // At most two "-NN" groups, month and day; each needs both digits, and a third "-" is left
    // over and rejected below.
    for (int part = 0; part < 2 && !s.empty() && s[0] == '-'; ++part) {
        if (!Digits(s.substr(1), 2)) return false;
        s.remove_prefix(3);
    }
    // The date part alone is enough, with or without month and day.
    if (s.empty()) return true;
    // A time needs "Thh:mm"; the size check comes before s[3] is read. Since month and day are
    // optional above, a time may follow the year or the month directly.
    if (s[0] != 'T' || !Digits(s.substr(1), 2) || s.size() < 6 || s[3] != ':' || !Digits(s.substr(4), 2)) return false;
    s.remove_prefix(6);
    // Seconds are optional; a fraction is read only after seconds and needs at least one digit
    // after the dot.
    if (!s.empty() && s[0] == ':') {
        if (!Digits(s.substr(1), 2)) return false;
        s.remove_prefix(3);
        if (!s.empty() && s[0] == '.') {
            size_t n = 1;
            while (n < s.size() && IsDigit(s[n])) ++n;
            if (n == 1) return false;
            s.remove_prefix(n);
        }
    }
    // The zone is absent, "Z", or exactly six characters "+hh:mm" or "-hh:mm", and nothing may
    // follow it. Example: "YYYY-MM-DDThh:mm:ss.s+hh:mm" filled with digits leaves "+hh:mm" here,
    // six characters, and passes.
    if (s.empty() || s == "Z") return true;
    return s.size() == 6 && (s[0] == '+' || s[0] == '-') && Digits(s.substr(1), 2) && s[3] == ':' &&
           Digits(s.substr(4), 2);
}

// Splits at the first slash and requires an Integer on both sides, so signs are allowed, a zero
// denominator passes, and "1/2/3" fails because "2/3" is not an integer. Spaces around the slash
// fail too.
bool Rational(std::string_view s) {
    const size_t slash = s.find('/');
    return slash != std::string_view::npos && Integer(s.substr(0, slash)) && Integer(s.substr(slash + 1));
}

// Type names for messages; Text and any other value read "Text".
const char* SimpleTypeName(XmpType::Simple s) {
    switch (s) {
        case XmpType::Simple::Boolean: return "Boolean";
        case XmpType::Simple::Integer: return "Integer";
        case XmpType::Simple::Real: return "Real";
        case XmpType::Simple::Date: return "Date";
        case XmpType::Simple::Rational: return "Rational";
        default: return "Text";
    }
}

}  // namespace

// One instance for the whole program, built by the lambda on the first call; static initialisation
// runs it once even with concurrent callers. Each namespace is registered before its properties,
// and each structure row is added as an XmpStruct copy.
const XmpSchemas& XmpSchemas::Predefined() {
    static const XmpSchemas schemas = [] {
        XmpSchemas s;
        for (const SchemaRow& row : PredefinedSchemas()) {
            s.AddNamespace(row.ns);
            for (const PropertyRow& p : row.properties) s.AddProperty(row.ns, p.name, p.type);
        }
        for (const StructRow& row : PredefinedStructs()) {
            XmpStruct st{row.name, row.ns, {}};
            for (const PropertyRow& f : row.fields) st.fields.push_back({f.name, f.type});
            s.AddStruct(std::move(st));
        }
        return s;
    }();
    return schemas;
}

// Looks up the namespace, then the property name inside it; if either is unknown the result is
// nullptr. The pointer refers into this object's map and is not owned by the caller.
const std::string* XmpSchemas::PropertyType(std::string_view ns, std::string_view name) const {
    auto schema = properties_.find(ns);
    if (schema == properties_.end()) return nullptr;
    auto property = schema->second.find(name);
    return property == schema->second.end() ? nullptr : &property->second;
}

// Keyed in lower case, so ParseType, which lowercases the type text, finds "Dimensions" from
// "dimensions" as well. A structure added under a name already present, in any case, replaces the
// earlier one.
void XmpSchemas::AddStruct(XmpStruct s) {
    const std::string key = Lower(s.name);
    structs_[key] = std::make_shared<XmpStruct>(std::move(s));
}

// Returns false, with `type` only partly set, when the text names no known simple type or
// structure. `type` is reset first so nothing from an earlier call remains, and `name` keeps the
// trimmed text as written, for messages.
bool XmpSchemas::ParseType(std::string_view text, XmpType& type) const {
    type = XmpType{};
    text = Trim(text);
    type.name = std::string(text);
    std::string lower = Lower(text);
    // "Lang Alt" on its own is a shape of its own, checked for a language mark on each item;
    // `simple` keeps its default.
    if (lower == "lang alt") {
        type.shape = XmpType::Shape::LangAlt;
        return true;
    }
    XmpType::Shape array = XmpType::Shape::Simple;
    // The trailing space keeps a name that merely begins with these letters from being read as an
    // array. Only one array word is taken: "Bag Seq Text" leaves "seq text", which is neither
    // simple nor a structure, so ParseType returns false.
    for (const auto& [word, shape] : {std::pair{"bag ", XmpType::Shape::Bag}, std::pair{"seq ", XmpType::Shape::Seq},
                                      std::pair{"alt ", XmpType::Shape::Alt}}) {
        if (lower.rfind(word, 0) == 0) {
            array = shape;
            lower = std::string(Trim(std::string_view(lower).substr(4)));
            break;
        }
    }
    // "Closed Choice of Integer", "open Choice of Text": the type of the values.
    for (const char* choice : {"closed choice of ", "open choice of ", "choice of "}) {
        if (lower.rfind(choice, 0) == 0) {
            lower = std::string(Trim(std::string_view(lower).substr(std::string_view(choice).size())));
            break;
        }
    }
    XmpType::Shape item = XmpType::Shape::Simple;
    bool known = false;
    // "Alt Lang Alt" arrives here as "lang alt" and gives an Alt whose items are Lang Alt.
    if (lower == "lang alt") {
        item = XmpType::Shape::LangAlt;
        known = true;
    }
    // The table's names are distinct, so at most one matches.
    for (const SimpleName& s : kSimpleTypes) {
        if (lower == s.name) {
            type.simple = s.simple;
            known = true;
        }
    }
    // Anything else must be a structure added so far; `structure` then points into structs_.
    if (!known) {
        auto st = structs_.find(lower);
        if (st == structs_.end()) return false;
        type.structure = st->second.get();
        item = XmpType::Shape::Struct;
    }
    // Example "Seq ResourceEvent": the array word gives Seq, the lookup finds the structure, so
    // shape is Seq, itemShape Struct and structure is set. Without an array word the item's shape
    // becomes the shape itself.
    if (array == XmpType::Shape::Simple) {
        type.shape = item;
    } else {
        type.shape = array;
        type.itemShape = item;
    }
    return true;
}

// Boolean must be exactly "True" or "False", untrimmed and in that case; the other checked types
// are trimmed first. Text and every other type accept any text.
bool IsSimpleValue(XmpType::Simple type, std::string_view text) {
    switch (type) {
        case XmpType::Simple::Boolean: return text == "True" || text == "False";
        case XmpType::Simple::Integer: return Integer(Trim(text));
        case XmpType::Simple::Real: return Real(Trim(text));
        case XmpType::Simple::Date: return Date(Trim(text));
        case XmpType::Simple::Rational: return Rational(Trim(text));
        default: return true;
    }
}

namespace {

// Quotes a text for a message; a text longer than 60 bytes is cut to its first 60 and followed by
// an ellipsis.
std::string Quoted(const std::string& s) { return "„" + (s.size() > 60 ? s.substr(0, 60) + "…" : s) + "“"; }

// Called only for the three array shapes; any other shape would map to Alt.
XmpValue::Kind ArrayKind(XmpType::Shape shape) {
    return shape == XmpType::Shape::Bag   ? XmpValue::Kind::Bag
           : shape == XmpType::Shape::Seq ? XmpValue::Kind::Seq
                                          : XmpValue::Kind::Alt;
}

// Declared ahead because Check and FieldsMismatch call each other for nested structures.
std::string Check(const XmpSchemas& schemas, const XmpType& type, const XmpValue& v, int depth);

// Checks fields in the value's order. Fields outside the structure's namespace, fields the
// structure does not define, and definitions whose type ParseType rejects are passed over; fields
// the structure defines but the value lacks are not reported. The first mismatch is returned with
// the field's prefixed name in front.
std::string FieldsMismatch(const XmpSchemas& schemas, const XmpStruct& s, const XmpValue& v, int depth) {
    for (const XmpProperty& f : v.fields) {
        if (f.ns != s.ns) continue;
        for (const XmpField& def : s.fields) {
            if (def.name != f.name) continue;
            XmpType t;
            if (schemas.ParseType(def.type, t)) {
                std::string why = Check(schemas, t, f.value, depth + 1);
                // Messages nest: a bad date in field when of a structure held in field event reads
                // "Feld p:event: Feld q:when: „…“ ist kein Date", with the packet's own prefixes
                // for p and q.
                if (!why.empty()) return "Feld " + f.prefix + ":" + f.name + ": " + why;
            }
            // Only the first definition with this name counts.
            break;
        }
    }
    return {};
}

std::string Check(const XmpSchemas& schemas, const XmpType& type, const XmpValue& v, int depth) {
    // Beyond a depth of 32 nothing more is checked, and the deeper part counts as fitting.
    if (depth > 32) return {};
    switch (type.shape) {
        case XmpType::Shape::Simple:
            // A simple type needs a simple value, whose text must then have the form of the type.
            if (v.kind != XmpValue::Kind::Simple)
                return std::string(KindName(v.kind)) + " statt " + SimpleTypeName(type.simple);
            if (!IsSimpleValue(type.simple, v.text)) return Quoted(v.text) + " ist kein " + SimpleTypeName(type.simple);
            return {};
        case XmpType::Shape::LangAlt:
            // An empty Lang Alt passes; each item must be a simple value carrying a language mark,
            // whose value is not examined.
            if (v.kind != XmpValue::Kind::Alt) return std::string(KindName(v.kind)) + " statt Lang Alt";
            for (const XmpValue& item : v.items) {
                if (item.kind != XmpValue::Kind::Simple) return std::string(KindName(item.kind)) + " in Lang Alt";
                if (!item.hasLang) return "Eintrag " + Quoted(item.text) + " der Lang Alt ohne xml:lang";
            }
            return {};
        case XmpType::Shape::Struct:
            // The kind is checked first; a structure type without a structure behind it checks
            // only the kind.
            if (v.kind != XmpValue::Kind::Struct) {
                return std::string(KindName(v.kind)) + " statt Struktur " +
                       (type.structure ? type.structure->name : "");
            }
            return type.structure ? FieldsMismatch(schemas, *type.structure, v, depth) : std::string();
        case XmpType::Shape::Bag:
        case XmpType::Shape::Seq:
        case XmpType::Shape::Alt: {
            // The array kind must match exactly, so a Bag where a Seq is expected fails. The item
            // type is this type with the item shape, keeping simple and structure; the first bad
            // item's message is returned without its position.
            if (v.kind != ArrayKind(type.shape)) return std::string(KindName(v.kind)) + " statt " + type.name;
            XmpType item = type;
            item.shape = type.itemShape;
            for (const XmpValue& i : v.items) {
                std::string why = Check(schemas, item, i, depth + 1);
                if (!why.empty()) return why;
            }
            return {};
        }
    }
    // Reached only for a shape outside the enumeration.
    return {};
}

}  // namespace

// The entry point, starting at depth 0; an empty result means the value fits the type.
std::string TypeMismatch(const XmpSchemas& schemas, const XmpType& type, const XmpValue& value) {
    return Check(schemas, type, value, 0);
}

}  // namespace sx::pdfa
