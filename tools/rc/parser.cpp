// The resource-script parser: LANGUAGE statements, DIALOG resources with
// their optional statements and controls (with the classic default styles),
// and STRINGTABLE statements gathered into blocks of 16 strings.
#include "tools/rc/parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/base/styles.h"
#include "platform/base/utf16.h"
#include "platform/resfmt/dialog_template.h"
#include "platform/resfmt/res_file.h"
#include "platform/resfmt/string_table.h"
#include "tools/rc/expression.h"

namespace rc {

namespace {

using resfmt::DialogItem;
using resfmt::DialogTemplate;
using resfmt::memoryDiscardable, resfmt::memoryMoveable, resfmt::memoryPreload, resfmt::memoryPure;
using resfmt::Name;

// The language of resources before any LANGUAGE statement: English (United
// States), as the classic compiler assumes by default.
constexpr std::uint16_t defaultLanguage = 0x0409;

// Both CONTROL and the fixed keywords start from these bits, so a script has to write NOT
// WS_VISIBLE to get a hidden control.
constexpr std::uint32_t controlBaseStyle = WS_CHILD | WS_VISIBLE;
// Used only when a dialog has no STYLE statement. The bits that CAPTION and FONT imply are still
// added on top.
constexpr std::uint32_t dialogDefaultStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
// The starting value for dialogs and string tables alike, which memoryOptions then edits.
constexpr std::uint16_t defaultMemoryFlags = memoryMoveable | memoryPure | memoryDiscardable;

// What a control statement takes before its ID: a text, nothing, or (ICON) the
// name of an icon, after which width and height may be left out.
enum class TextOperand { Present, Absent, IconName };

// The control statements with a fixed class and the styles each has unless
// its own style list says otherwise.
struct ControlKind {
    // In upper case, because control() upper-cases the script's word and then compares for exact
    // equality.
    std::string_view keyword;
    std::uint16_t windowClass;
    // Joined with controlBaseStyle before the statement's own style list is applied, so that list
    // can take these bits away with NOT.
    std::uint32_t defaultStyle;
    TextOperand text;
};

// Searched from the front by keyword. CONTROL is absent because its operands come in another
// order, and control() handles it before looking here.
constexpr std::array controlKinds = {
    ControlKind{"LTEXT", resfmt::classStatic, SS_LEFT | WS_GROUP, TextOperand::Present},
    ControlKind{"RTEXT", resfmt::classStatic, SS_RIGHT | WS_GROUP, TextOperand::Present},
    ControlKind{"CTEXT", resfmt::classStatic, SS_CENTER | WS_GROUP, TextOperand::Present},
    ControlKind{"PUSHBUTTON", resfmt::classButton, BS_PUSHBUTTON | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"DEFPUSHBUTTON", resfmt::classButton, BS_DEFPUSHBUTTON | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"GROUPBOX", resfmt::classButton, BS_GROUPBOX, TextOperand::Present},
    ControlKind{"CHECKBOX", resfmt::classButton, BS_CHECKBOX | WS_TABSTOP, TextOperand::Present},
    ControlKind{"AUTOCHECKBOX", resfmt::classButton, BS_AUTOCHECKBOX | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"RADIOBUTTON", resfmt::classButton, BS_RADIOBUTTON | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"AUTORADIOBUTTON", resfmt::classButton, BS_AUTORADIOBUTTON | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"STATE3", resfmt::classButton, BS_3STATE | WS_TABSTOP, TextOperand::Present},
    ControlKind{"AUTO3STATE", resfmt::classButton, BS_AUTO3STATE | WS_TABSTOP,
                TextOperand::Present},
    ControlKind{"EDITTEXT", resfmt::classEdit, ES_LEFT | WS_BORDER | WS_TABSTOP,
                TextOperand::Absent},
    ControlKind{"LISTBOX", resfmt::classListBox, LBS_NOTIFY | WS_BORDER, TextOperand::Absent},
    ControlKind{"COMBOBOX", resfmt::classComboBox, CBS_SIMPLE | WS_TABSTOP, TextOperand::Absent},
    ControlKind{"SCROLLBAR", resfmt::classScrollBar, SBS_HORZ, TextOperand::Absent},
    ControlKind{"ICON", resfmt::classStatic, SS_ICON, TextOperand::IconName},
};

// Resource types and statements of the classic syntax that this compiler
// recognises but does not build.
constexpr std::string_view unsupportedTypes[] = {
    "DIALOGEX",     "MENU", "MENUEX",       "ICON",    "CURSOR",
    "BITMAP",       "FONT", "ACCELERATORS", "RCDATA",  "VERSIONINFO",
    "MESSAGETABLE", "HTML", "TOOLBAR",      "DLGINIT", "MANIFEST",
};
// Refused only where a top-level statement starts. Inside a DIALOG or STRINGTABLE,
// resourceStatement accepts both words.
constexpr std::string_view unsupportedStatements[] = {"VERSION", "CHARACTERISTICS"};

// Changes ASCII letters only. Bytes from 0x80 up belong to multi-byte UTF-8 sequences and pass
// through untouched, so names that differ only in the case of an accented letter stay different.
// The lambda takes unsigned char because toupper is undefined for negative values.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::toupper(c) : c);
    });
    return out;
}

std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End:
            return "end of file";
        case TokenKind::String:
            return "string \"" + token.text + "\"";
        default:
            return "'" + token.text + "'";
    }
}

// A single forward pass over the token list, deciding by the next token alone and never backing
// up. The first error throws CompileError and ends the parse, so there is no recovery and no
// partial result.
class Parser {
  public:
    explicit Parser(const std::vector<Token>& tokens) : m_tokens(tokens) {}

    std::vector<Resource> parse();

  private:
    // There is no bounds check: the list must finish with an End token, which take() never steps
    // past.
    const Token& peek() const { return m_tokens[m_pos]; }
    const Token& take();
    bool keywordIs(std::string_view keyword) const;
    bool atBegin() const;
    bool atEnd() const;
    bool accept(std::string_view punctuator);
    void expect(std::string_view punctuator, std::string_view after);
    [[noreturn]] void failHere(const std::string& message) const;

    std::int64_t expression(std::int64_t minimum, std::int64_t maximum, std::string_view what);
    std::uint16_t word(std::string_view what);
    std::int16_t coordinate(std::string_view what);
    std::uint32_t dword(std::string_view what);
    std::uint32_t styleList(std::uint32_t initial);
    std::uint16_t languagePair();
    std::string string(std::string_view what);
    Name resourceName();
    std::string nameText();
    Name nameOperand(std::string_view what);

    void memoryOptions(std::uint16_t& flags);
    bool resourceStatement(std::string_view name, Resource& resource);
    void dialog(Resource& resource);
    void dialogStatements(Resource& resource, DialogTemplate& body);
    void stringTable(std::vector<Resource>& resources);
    void dialogBody(DialogTemplate& dialog, const SourceLocation& begin);
    DialogItem control(const Token& keyword);
    void geometry(DialogItem& control);

    // Held by reference, so the list must outlive the parser. As it is never changed here,
    // references from peek() and take() stay valid after m_pos moves on, and several methods keep
    // using a keyword token that way.
    const std::vector<Token>& m_tokens;
    // Shared with each ExpressionParser, which has to leave it just past the expression it read,
    // since parsing goes on from there.
    std::size_t m_pos = 0;
    // Changed only by a top-level LANGUAGE statement. Dialogs and string tables copy it when they
    // start, so a change affects later resources and not earlier ones.
    std::uint16_t m_language = defaultLanguage;
    // The string blocks made so far, by language and block name: their
    // place among the resources.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> m_stringBlocks;
    // Each string's language and ID, with the line that defined it.
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> m_stringLines;
};

// The End token is returned but not passed, so repeated calls at the end of the input keep giving
// End.
const Token& Parser::take() {
    const Token& token = m_tokens[m_pos];
    if (token.kind != TokenKind::End) {
        ++m_pos;
    }
    return token;
}

// Keywords of the classic syntax are not case-sensitive.
bool Parser::keywordIs(std::string_view keyword) const {
    return peek().kind == TokenKind::Identifier && upper(peek().text) == keyword;
}

// The word and the brace are interchangeable, and the parser does not remember which one opened a
// block: BEGIN may be closed by a brace.
bool Parser::atBegin() const {
    return keywordIs("BEGIN") || peek().isPunctuator("{");
}

bool Parser::atEnd() const {
    return keywordIs("END") || peek().isPunctuator("}");
}

bool Parser::accept(std::string_view punctuator) {
    if (peek().isPunctuator(punctuator)) {
        take();
        return true;
    }
    return false;
}

// `after` describes the operand just read and serves only the error message.
void Parser::expect(std::string_view punctuator, std::string_view after) {
    if (!accept(punctuator)) {
        failHere("expected '" + std::string(punctuator) + "' after " + std::string(after) +
                 ", found " + describe(peek()));
    }
}

// Reports at the next unread token, so it must be called before the offending token is taken. Code
// that has already taken it throws CompileError with a saved location instead.
void Parser::failHere(const std::string& message) const {
    throw CompileError(peek().location, message);
}

std::int64_t Parser::expression(std::int64_t minimum, std::int64_t maximum, std::string_view what) {
    // Saved first because parsing moves m_pos; a range error then points at the start of the
    // expression and not at what follows it.
    const SourceLocation where = peek().location;
    ExpressionParser parser(m_tokens, m_pos, UnknownNames::AreErrors);
    const std::int64_t value = parser.parse();
    // Both bounds are inclusive. The callers narrow the result with a cast, and this check is what
    // keeps that cast from silently dropping high bits.
    if (value < minimum || value > maximum) {
        throw CompileError(where,
                           std::string(what) + " " + std::to_string(value) + " is out of range");
    }
    return value;
}

std::uint16_t Parser::word(std::string_view what) {
    // Accepts the signed and the unsigned spelling of 16 bits: -1 and 65535 both give 0xFFFF,
    // while 65536 is refused.
    return static_cast<std::uint16_t>(expression(-32768, 65535, what));
}

std::int16_t Parser::coordinate(std::string_view what) {
    // Signed only, unlike word(): 40000 is an error here and does not wrap to a negative position.
    return static_cast<std::int16_t>(expression(-32768, 32767, what));
}

std::uint32_t Parser::dword(std::string_view what) {
    // As word() does for 16 bits, this takes either spelling of 32 bits, so -1 becomes 0xFFFFFFFF.
    return static_cast<std::uint32_t>(expression(-2147483648LL, 4294967295LL, what));
}

// A style operand: `|`-separated terms, each an expression that adds bits or
// `NOT expr` that removes them, applied left to right to `initial`.
std::uint32_t Parser::styleList(std::uint32_t initial) {
    // With an initial WS_CHILD | WS_VISIBLE, 0x50000000, the list `NOT WS_VISIBLE | WS_BORDER`
    // gives 0x40000000 and then 0x40800000. Order matters: NOT clears only bits that are already
    // set, and a later term may set them again.
    std::uint32_t style = initial;
    do {
        const bool remove = keywordIs("NOT");
        if (remove) {
            take();
        }
        const SourceLocation where = peek().location;
        ExpressionParser parser(m_tokens, m_pos, UnknownNames::AreErrors);
        // The bars must be left to this loop, because any of them may be followed by NOT, which is
        // no part of an ordinary expression. After NOT only a unary operand is read, so a longer
        // expression to be removed needs parentheses.
        const std::int64_t value = remove ? parser.parseUnary() : parser.parseBitwiseXor();
        if (value < -2147483648LL || value > 4294967295LL) {
            throw CompileError(where, "style " + std::to_string(value) + " is out of range");
        }
        // A negative value is allowed for its bit pattern, so -2147483648 stands for 0x80000000.
        const auto bits = static_cast<std::uint32_t>(value);
        style = remove ? (style & ~bits) : (style | bits);
    } while (accept("|"));
    return style;
}

std::uint16_t Parser::languagePair() {
    const std::int64_t primary = expression(0, 0x3FF, "primary language");
    expect(",", "the primary language");
    const std::int64_t sub = expression(0, 0x3F, "sublanguage");
    // The primary language fills the low ten bits and the sublanguage the six above them, which
    // the two ranges guarantee to fit: 9 and 1 give 0x0409.
    return static_cast<std::uint16_t>((sub << 10) | primary);
}

std::string Parser::string(std::string_view what) {
    if (peek().kind != TokenKind::String) {
        failHere("expected a string for " + std::string(what) + ", found " + describe(peek()));
    }
    return take().text;
}

// The text of a name field. A leading U+FFFF would read back as the ordinal
// marker, so such a name cannot be stored.
std::string Parser::nameText() {
    // Looks at the token before taking it, so that the error points at the name itself.
    if (peek().text.starts_with("\xEF\xBF\xBF")) {
        failHere("a name may not start with U+FFFF");
    }
    return take().text;
}

Name Parser::resourceName() {
    const Token& token = peek();
    if (token.kind == TokenKind::Identifier || token.kind == TokenKind::String) {
        // Only a quoted name can be empty.
        if (token.text.empty()) {
            failHere("a resource name may not be empty");
        }
        // Names are stored in upper case whether quoted or bare, so MyDlg and "MYDLG" are the same
        // resource and count as duplicates.
        return Name::fromString(upper(nameText()));
    }
    // Read with its own range instead of word(), so a negative ID is refused and not wrapped.
    return Name::fromOrdinal(static_cast<std::uint16_t>(expression(0, 65535, "resource ID")));
}

// A MENU or CLASS operand: a string, a bare name, or a number.
Name Parser::nameOperand(std::string_view what) {
    const Token& token = peek();
    if (token.kind == TokenKind::String) {
        // A quoted operand keeps its case, while a bare one is upper-cased like a resource name. A
        // bare word is taken as a name and is not evaluated as an expression.
        return Name::fromString(nameText());
    }
    if (token.kind == TokenKind::Identifier) {
        return Name::fromString(upper(nameText()));
    }
    return Name::fromOrdinal(word(what));
}

// Reads one top-level statement per turn. LANGUAGE and STRINGTABLE are tested first, since they
// have no resource name in front and would otherwise be taken for one. A quoted "LANGUAGE" is a
// string token and can still name a dialog.
std::vector<Resource> Parser::parse() {
    std::vector<Resource> resources;
    // Each resource's key, with the line that defined it.
    std::map<std::tuple<std::uint16_t, Name::Kind, std::uint16_t, std::string>, int> defined;
    while (peek().kind != TokenKind::End) {
        if (keywordIs("LANGUAGE")) {
            take();
            m_language = languagePair();
            continue;
        }
        if (keywordIs("STRINGTABLE")) {
            take();
            stringTable(resources);
            continue;
        }
        const Token& first = peek();
        if (first.kind == TokenKind::Identifier) {
            const std::string keyword = upper(first.text);
            if (std::ranges::find(unsupportedStatements, keyword) !=
                std::end(unsupportedStatements)) {
                failHere(keyword + " statements are not supported");
            }
        } else if (first.kind == TokenKind::Punctuator && !first.isPunctuator("(") &&
                   !first.isPunctuator("-") && !first.isPunctuator("~")) {
            // The three punctuators let through can open a numeric expression, so `(100 + 1)
            // DIALOG` gets as far as resourceName.
            failHere("expected a statement, found " + describe(first));
        }
        const SourceLocation nameLocation = first.location;
        Resource resource;
        resource.name = resourceName();
        const Token& type = peek();
        if (type.kind != TokenKind::Identifier) {
            failHere("expected a resource type after the resource name, found " + describe(type));
        }
        const std::string typeName = upper(type.text);
        if (typeName == "DIALOG") {
            take();
            dialog(resource);
        } else if (std::ranges::find(unsupportedTypes, typeName) != std::end(unsupportedTypes)) {
            failHere("resource type " + typeName + " is not supported");
        } else {
            failHere("unknown resource type or statement '" + type.text + "'");
        }
        // Tested only after the whole dialog has been read, because a LANGUAGE statement inside it
        // may change the key. The same name may occur once in each language, and the kind in the
        // key keeps the number 1 apart from the name "1".
        const auto [previous, added] = defined.try_emplace(
            {resource.language, resource.name.kind, resource.name.ordinal, resource.name.text},
            nameLocation.line);
        if (!added) {
            throw CompileError(nameLocation, "duplicate dialog resource (first defined at line " +
                                                 std::to_string(previous->second) + ")");
        }
        resources.push_back(std::move(resource));
    }
    return resources;
}

// Memory options, as the classic compiler combines them.
void Parser::memoryOptions(std::uint16_t& flags) {
    // Options apply from left to right, each to the result so far. DISCARDABLE is set only
    // together with MOVEABLE and PURE, and clearing either of those clears it as well: from the
    // defaults, FIXED leaves PURE alone, and a DISCARDABLE after it brings all three back.
    for (;;) {
        if (keywordIs("MOVEABLE")) {
            flags |= memoryMoveable;
        } else if (keywordIs("FIXED")) {
            flags &= static_cast<std::uint16_t>(~(memoryMoveable | memoryDiscardable));
        } else if (keywordIs("PURE")) {
            flags |= memoryPure;
        } else if (keywordIs("IMPURE")) {
            flags &= static_cast<std::uint16_t>(~(memoryPure | memoryDiscardable));
        } else if (keywordIs("PRELOAD")) {
            flags |= memoryPreload;
        } else if (keywordIs("LOADONCALL")) {
            flags &= static_cast<std::uint16_t>(~memoryPreload);
        } else if (keywordIs("DISCARDABLE")) {
            flags |= memoryDiscardable | memoryMoveable | memoryPure;
        } else {
            // The first word that is not an option stays unread for the caller, so having no
            // options at all is fine.
            return;
        }
        take();
    }
}

// LANGUAGE, VERSION and CHARACTERISTICS, after their keyword `name` (upper
// case), for the resource they belong to. False for any other keyword.
bool Parser::resourceStatement(std::string_view name, Resource& resource) {
    if (name == "LANGUAGE") {
        // Sets the language of this one resource; m_language stays as it was for those that
        // follow.
        resource.language = languagePair();
    } else if (name == "VERSION") {
        resource.version = dword("version");
    } else if (name == "CHARACTERISTICS") {
        resource.characteristics = dword("characteristics");
    } else {
        // Nothing has been read at this point, so the caller can report the keyword as unknown.
        return false;
    }
    return true;
}

void Parser::dialog(Resource& resource) {
    resource.type = Name::fromOrdinal(resfmt::resourceTypeDialog);
    resource.language = m_language;
    resource.memoryFlags = defaultMemoryFlags;
    memoryOptions(resource.memoryFlags);
    // The reference stays good while the dialog is parsed because nothing replaces resource.body
    // until parse() moves the finished resource away.
    DialogTemplate& body = resource.body.emplace<DialogTemplate>();
    body.x = coordinate("dialog x");
    expect(",", "the dialog's x");
    body.y = coordinate("dialog y");
    expect(",", "the dialog's y");
    body.cx = coordinate("dialog width");
    expect(",", "the dialog's width");
    body.cy = coordinate("dialog height");
    dialogStatements(resource, body);
    // dialogStatements returns only when BEGIN or an opening brace is next, so this takes that
    // token. Its line is kept for the message about a missing END.
    const SourceLocation begin = take().location;
    dialogBody(body, begin);
}

// Statements may come in any order, and a repeated one overrides the earlier. What CAPTION and
// FONT imply for the style therefore waits until all have been read; otherwise a STYLE after
// CAPTION would wipe out WS_CAPTION.
void Parser::dialogStatements(Resource& resource, DialogTemplate& body) {
    bool styleGiven = false;
    bool captionGiven = false;
    bool fontGiven = false;
    SourceLocation styleLocation;
    while (!atBegin()) {
        // End of file is caught here too, so a dialog without BEGIN cannot loop forever.
        if (peek().kind != TokenKind::Identifier) {
            failHere("expected BEGIN or a dialog statement, found " + describe(peek()));
        }
        const Token& keyword = take();
        const std::string name = upper(keyword.text);
        if (name == "STYLE") {
            styleLocation = keyword.location;
            // Starts from zero and not from dialogDefaultStyle: a STYLE statement replaces the
            // default as a whole.
            body.style = styleList(0);
            styleGiven = true;
        } else if (name == "EXSTYLE") {
            body.exStyle = styleList(0);
        } else if (name == "CAPTION") {
            body.caption = string("CAPTION");
            captionGiven = true;
        } else if (name == "FONT") {
            body.fontPointSize = word("font size");
            expect(",", "the font size");
            body.fontFace = string("the font face");
            if (peek().isPunctuator(",")) {
                failHere("FONT in a DIALOG takes only a size and a face");
            }
            fontGiven = true;
        } else if (name == "MENU") {
            body.menu = nameOperand("menu ID");
        } else if (name == "CLASS") {
            body.windowClass = nameOperand("class ordinal");
        } else if (!resourceStatement(name, resource)) {
            // The keyword is already taken, so failHere would point at the token after it.
            throw CompileError(keyword.location, "unknown dialog statement '" + keyword.text + "'");
        }
    }
    if (!styleGiven) {
        body.style = dialogDefaultStyle;
    }
    // Goes by the statement's presence and not its text, so CAPTION "" also sets the bits, even
    // against a NOT WS_CAPTION in the STYLE list.
    if (captionGiven) {
        body.style |= WS_CAPTION;
    }
    if (fontGiven) {
        // This bit tells readers of the template that a point size and a face name follow the
        // header.
        body.style |= DS_SETFONT;
    }
    // Such a style could only be read back as a different template.
    if (body.style == resfmt::extendedTemplateSignature) {
        // Tested on the final value, as CAPTION can complete the pattern: STYLE 0xFF3F0001 with a
        // caption becomes 0xFFFF0001. The default style cannot reach it, so styleLocation has been
        // set whenever this throws.
        throw CompileError(styleLocation,
                           "style 0xFFFF0001 cannot be written: it reads as the signature of an "
                           "extended dialog template");
    }
}

// STRINGTABLE, its memory options and statements, then BEGIN, pairs of an ID
// and a string (a comma between them or not), END. Each string goes into the
// block of its language and ID; a block first met here takes this
// statement's memory flags, version and characteristics.
void Parser::stringTable(std::vector<Resource>& resources) {
    // Serves as a pattern and is not stored itself: each new block starts as a copy of it, so its
    // language and flags must be settled before the first string is read.
    Resource table;
    table.type = Name::fromOrdinal(resfmt::resourceTypeString);
    table.language = m_language;
    table.memoryFlags = defaultMemoryFlags;
    memoryOptions(table.memoryFlags);
    while (!atBegin()) {
        if (peek().kind != TokenKind::Identifier) {
            failHere("expected BEGIN or a STRINGTABLE statement, found " + describe(peek()));
        }
        const Token& keyword = take();
        if (!resourceStatement(upper(keyword.text), table)) {
            throw CompileError(keyword.location,
                               "unknown STRINGTABLE statement '" + keyword.text + "'");
        }
    }
    const SourceLocation begin = take().location;
    while (!atEnd()) {
        if (peek().kind == TokenKind::End) {
            failHere("unterminated block: END missing for the BEGIN at line " +
                     std::to_string(begin.line));
        }
        const SourceLocation where = peek().location;
        const std::uint16_t id = word("string ID");
        const std::string what = "string " + std::to_string(id);
        // The comma is optional because the string token that follows ends the ID expression
        // anyway.
        accept(",");
        std::string text = string(what);
        if (base::utf8ToUtf16(text).value_or(u"").size() > resfmt::longestString) {
            throw CompileError(where, what + " is longer than 65535 UTF-16 code units");
        }
        // The map belongs to the parser and not to this statement, so an ID repeated in a later
        // STRINGTABLE of the same language is caught too. Another language may reuse it.
        const auto [line, added] = m_stringLines.try_emplace({table.language, id}, where.line);
        if (!added) {
            throw CompileError(where, "duplicate " + what + " (first defined at line " +
                                          std::to_string(line->second) + ")");
        }
        const std::uint16_t blockName = resfmt::stringBlockName(id);
        // The map holds an index and not a pointer, because push_back may move the resources. The
        // size taken here is the index a new block will get, so the block has to be appended
        // before anything else is.
        const auto [block, created] =
            m_stringBlocks.try_emplace({table.language, blockName}, resources.size());
        if (created) {
            resources.push_back(table);
            resources.back().name = Name::fromOrdinal(blockName);
            resources.back().body = resfmt::StringBlock{};
        }
        // The remainder picks the slot inside the block: with 16 strings to a block, ID 37 goes
        // into slot 5. Slots without a string keep the empty value from StringBlock{}.
        std::get<resfmt::StringBlock>(resources[block->second].body)[id % resfmt::stringsPerBlock] =
            std::move(text);
    }
    take();
}

void Parser::dialogBody(DialogTemplate& dialog, const SourceLocation& begin) {
    while (!atEnd()) {
        const Token& keyword = peek();
        // Must come before the identifier test, which would also reject End but could not name the
        // BEGIN left open.
        if (keyword.kind == TokenKind::End) {
            failHere("unterminated block: END missing for the BEGIN at line " +
                     std::to_string(begin.line));
        }
        if (keyword.kind != TokenKind::Identifier) {
            failHere("expected a control statement or END, found " + describe(keyword));
        }
        take();
        dialog.items.push_back(control(keyword));
        // The template stores its control count in 16 bits. The test follows the push, so it is
        // the 65536th control that fails.
        if (dialog.items.size() > 65535) {
            throw CompileError(keyword.location, "too many controls in one dialog");
        }
    }
    take();
}

// All four values are required here. ICON, which may leave out its size, reads its own in
// control().
void Parser::geometry(DialogItem& item) {
    item.x = coordinate("control x");
    expect(",", "the control's x");
    item.y = coordinate("control y");
    expect(",", "the control's y");
    item.cx = coordinate("control width");
    expect(",", "the control's width");
    item.cy = coordinate("control height");
}

// CONTROL takes text, ID, class, style, geometry and an optional extended style. The fixed
// keywords take their class from the table and read geometry before an optional style and extended
// style.
DialogItem Parser::control(const Token& keyword) {
    const std::string name = upper(keyword.text);
    DialogItem item;
    const auto textOperand = [this] {
        if (peek().kind == TokenKind::String) {
            return Name::fromString(nameText());
        }
        // A number in place of the text is stored as an ordinal, as for a static control that
        // refers to an icon by its ID.
        return Name::fromOrdinal(word("control text ordinal"));
    };
    if (name == "CONTROL") {
        item.title = textOperand();
        expect(",", "the control text");
        item.id = word("control ID");
        expect(",", "the control ID");
        if (peek().kind == TokenKind::String) {
            if (peek().text.empty()) {
                failHere("CONTROL needs a class name");
            }
            const std::string className = nameText();
            // A class name with a predefined ordinal is stored as that ordinal, any other as the
            // string with its case kept.
            const std::optional<std::uint16_t> known = resfmt::predefinedClassOrdinal(className);
            item.windowClass = known ? Name::fromOrdinal(*known) : Name::fromString(className);
        } else {
            item.windowClass = Name::fromOrdinal(word("class ordinal"));
        }
        expect(",", "the control class");
        // Adds no class defaults, so a CONTROL gets WS_TABSTOP or WS_GROUP only when its list
        // names them.
        item.style = styleList(controlBaseStyle);
        expect(",", "the control style");
        geometry(item);
        if (accept(",")) {
            item.exStyle = styleList(0);
        }
        return item;
    }
    const auto kind = std::find_if(controlKinds.begin(), controlKinds.end(),
                                   [&](const ControlKind& k) { return k.keyword == name; });
    if (kind == controlKinds.end()) {
        throw CompileError(keyword.location, "unknown control statement '" + keyword.text + "'");
    }
    item.windowClass = Name::fromOrdinal(kind->windowClass);
    switch (kind->text) {
        case TextOperand::Present:
            item.title = textOperand();
            break;
        case TextOperand::IconName:
            // An icon resource's name: a string, a bare name or a number.
            item.title = peek().kind == TokenKind::Identifier ? Name::fromString(upper(nameText()))
                                                              : textOperand();
            break;
        case TextOperand::Absent:
            // Such a statement goes straight to its ID, so no comma is expected before it either.
            item.title = Name::fromString("");
            break;
    }
    if (kind->text != TextOperand::Absent) {
        expect(",", "the control text");
    }
    item.id = word("control ID");
    expect(",", "the control ID");
    if (kind->text == TextOperand::IconName) {
        // The size is taken from the icon; width and height may be left out.
        item.x = coordinate("control x");
        expect(",", "the control's x");
        item.y = coordinate("control y");
        // A comma after y always introduces the width, and the height must then follow. An ICON
        // can therefore have a style list only when both sizes are written.
        if (accept(",")) {
            item.cx = coordinate("control width");
            expect(",", "the control's width");
            item.cy = coordinate("control height");
        }
    } else {
        geometry(item);
    }
    // For PUSHBUTTON this is 0x50010000: child, visible and tab stop. A list of `NOT WS_TABSTOP`
    // then leaves 0x50000000.
    item.style = controlBaseStyle | kind->defaultStyle;
    if (accept(",")) {
        item.style = styleList(item.style);
        if (accept(",")) {
            item.exStyle = styleList(0);
        }
    }
    return item;
}

}  // namespace

std::vector<Resource> parseScript(const std::vector<Token>& tokens) {
    // Every call uses a new parser, so the current language and the records of strings already
    // defined do not carry over from one script to the next.
    return Parser(tokens).parse();
}

}  // namespace rc
