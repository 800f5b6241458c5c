/*
 * Converts name-value tables and type declarations to brace-delimited text and back. The encoders
 * append straight to a string; the parsers strip the zero padding and then drive a TextReader,
 * whose position only moves forward, so each call starts where the last one stopped. Malformed
 * text ends in an exception carrying the character position, the file name and the chunk offset.
 * Entries and declarations are handed over as they are completed, so those read before a failure
 * stay in the caller's container.
 */
#include "sdif/text_chunks.h"

#include <cstring>

#include "sdif/exceptions.h"

namespace Dorsa {
namespace detail {

namespace {

// A fixed list, so the result does not depend on the locale and bytes of a UTF-8 letter are not
// taken for blanks.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool needsEscapeInName(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
  // control characters.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || c == ' ' || c == '\\' || c == ';' || c == '{' || c == '}';
}

// Blanks are absent here because only a leading one would be lost on reading; encodeNameValueText
// handles that case.
bool needsEscapeInValue(char c) {
  return c == '\0' || c == '\\' || c == ';' || c == '{' || c == '}';
}

// Drops the zero bytes that pad a text to its chunk or matrix size.
std::string withoutPadding(const std::string& text) {
  // Only zeros at the end go; one inside an entry stays. A text of zeros alone becomes empty.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\0') --end;
  return text.substr(0, end);
}

// A cursor over one text. It keeps references to the text and the file name, so both must outlive
// it; the parsers hold the stripped text in a local declared before the reader.
class TextReader {
 public:
  TextReader(const std::string& text, const char* what, const std::string& fileName,
             long long offset)
      : mText(text), mWhat(what), mFileName(fileName), mOffset(offset) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw SDIFAsciiChunkError(std::string("malformed ") + mWhat + " text: " + why +
                                  " (at character " + std::to_string(mPos) + ")",
                              mFileName, mOffset, __FILE__, __LINE__);
  }
  // Differs from fail in the exception type only, which lets a caller tell an unknown keyword from
  // broken syntax.
  [[noreturn]] void failUndefined(const std::string& why) const {
    throw SDIFUnDefined(std::string("malformed ") + mWhat + " text: " + why + " (at character " +
                            std::to_string(mPos) + ")",
                        mFileName, mOffset, __FILE__, __LINE__);
  }

  void skipBlanks() {
    while (mPos < mText.size() && isBlank(mText[mPos])) ++mPos;
  }
  bool atEnd() const { return mPos >= mText.size(); }
  // Callers check atEnd() first.
  char peek() const { return mText[mPos]; }
  void expect(char c, const char* context) {
    skipBlanks();
    if (atEnd()) fail(std::string("text ends before '") + c + "' " + context);
    if (peek() != c) fail(std::string("expected '") + c + "' " + context);
    ++mPos;
  }
  // A declaration word: bytes up to a blank or one of { } , ;
  std::string word(const char* context) {
    skipBlanks();
    // strchr also matches the terminating zero of its list, so a zero byte ends a word as well.
    const size_t start = mPos;
    while (!atEnd() && !isBlank(peek()) && std::strchr("{},;", peek()) == nullptr) ++mPos;
    // Nothing was consumed: the text ended or a delimiter came first, as with the '}' in "{a,}".
    if (mPos == start) fail(std::string("expected ") + context);
    const std::string text = mText.substr(start, mPos - start);
    // The loop has already stopped at blanks and delimiters, so a control character is the only
    // reason left to refuse the word.
    if (!isDeclarationWord(text)) fail(std::string(context) + " holds a control character");
    return text;
  }
  SdifSignature signature(const char* context) {
    const std::string text = word(context);
    if (text.size() != 4) fail(std::string(context) + " '" + text + "' is not four characters");
    return SdifStringToSignature(text);
  }
  // After the closing brace only blanks may follow.
  void finish() {
    skipBlanks();
    if (!atEnd()) fail("unexpected text after the closing '}'");
  }
  // Bytes up to an unescaped stop character; backslash escapes are resolved.
  std::string escaped(bool stopAtBlank, bool& stoppedAtStop) {
    // The stop character is left for the caller to consume. stoppedAtStop stays false when the
    // text runs out first, which the caller reports as an unfinished entry.
    std::string out;
    stoppedAtStop = false;
    while (!atEnd()) {
      const char c = peek();
      // Tested before the stop characters, so an escaped one is plain content: "a\;b" yields
      // "a;b".
      if (c == '\\') {
        ++mPos;
        if (atEnd()) fail("a backslash ends the text");
        out.push_back(peek());
        ++mPos;
        continue;
      }
      // A brace ends a name but is an error in a value. For "{a}" the name is "a", and reading the
      // value then fails on the '}'.
      if (c == ';' || (stopAtBlank && (isBlank(c) || c == '{' || c == '}'))) {
        stoppedAtStop = true;
        return out;
      }
      if (c == '{' || c == '}') fail(std::string("unescaped '") + c + "' in an entry");
      out.push_back(c);
      ++mPos;
    }
    return out;
  }
  size_t position() const { return mPos; }

 private:
  const std::string& mText;
  const char* mWhat;
  const std::string& mFileName;
  long long mOffset;
  size_t mPos = 0;
};

}  // namespace

std::string encodeNameValueText(const SDIFNameValueTable& table) {
  std::string text = "{\n";
  for (const auto& entry : table.GetEntries()) {
    for (char c : entry.first) {
      if (needsEscapeInName(c)) text.push_back('\\');
      text.push_back(c);
    }
    text.push_back('\t');
    for (size_t i = 0; i < entry.second.size(); ++i) {
      const char c = entry.second[i];
      // The parser skips blanks before a value, so the first one is escaped. That backslash also
      // stops the skipping, and later blanks need no escape.
      if (needsEscapeInValue(c) || (i == 0 && isBlank(c))) text.push_back('\\');
      text.push_back(c);
    }
    text += ";\n";
  }
  text += "}\n";
  return text;
}

void parseNameValueText(const std::string& rawText, SDIFNameValueTable& table,
                        const std::string& fileName, long long offset) {
  const std::string text = withoutPadding(rawText);
  TextReader reader(text, "name-value", fileName, offset);
  reader.expect('{', "at the start of the table");
  while (true) {
    reader.skipBlanks();
    if (reader.atEnd()) reader.fail("the table has no closing '}'");
    if (reader.peek() == '}') break;
    bool stopped = false;
    const std::string name = reader.escaped(true, stopped);
    if (!stopped) reader.fail("the entry '" + name + "' has no value and no ';'");
    // Happens when an entry starts with ';' or '{', both of which stop a name before its first
    // byte.
    if (name.empty()) reader.fail("an entry has no name");
    reader.skipBlanks();
    // For "a;" the name stops at the ';', so the value is empty and the same ';' closes the entry.
    const std::string value = reader.escaped(false, stopped);
    if (!stopped) reader.fail("the entry '" + name + "' has no closing ';'");
    reader.expect(';', "after a value");
    table.AddNameValue(name, value);
  }
  reader.expect('}', "at the end of the table");
  reader.finish();
}

// Signatures are written unchecked, so they must already satisfy checkDeclarationSignature; names
// were checked when they were added to their type.
std::string encodeTypesText(const std::vector<TypeDeclaration>& declarations) {
  std::string text = "{\n";
  for (const auto& declaration : declarations) {
    if (!declaration.isFrame) {
      text += "  1MTD " + declaration.matrix.GetStringSignature() + " {";
      const auto& columns = declaration.matrix.GetColumns();
      for (size_t i = 0; i < columns.size(); ++i) text += (i == 0 ? "" : ", ") + columns[i];
      text += "}\n";
    } else {
      text += "  1FTD " + declaration.frame.GetStringSignature() + "\n  {\n";
      for (const auto& component : declaration.frame.GetComponents()) {
        text += "    " + SdifSignatureToString(component.matrixSignature) + " " + component.name +
                ";\n";
      }
      text += "  }\n";
    }
  }
  text += "}\n";
  return text;
}

void parseTypesText(const std::string& rawText, std::vector<TypeDeclaration>& declarations,
                    const std::string& fileName, long long offset) {
  const std::string text = withoutPadding(rawText);
  TextReader reader(text, "type-declaration", fileName, offset);
  reader.expect('{', "at the start of the declarations");
  while (true) {
    reader.skipBlanks();
    if (reader.atEnd()) reader.fail("the declarations have no closing '}'");
    if (reader.peek() == '}') break;
    const std::string keyword = reader.word("a declaration keyword");
    // Made anew for each declaration, so no column or component carries over from the one before.
    TypeDeclaration declaration;
    if (keyword == "1MTD") {
      declaration.matrix.SetSignature(reader.signature("matrix type signature"));
      reader.expect('{', "before the column names");
      reader.skipBlanks();
      // An empty list needs its own branch because word() refuses a '}' where a name should start.
      if (!reader.atEnd() && reader.peek() == '}') {
        reader.expect('}', "after the column names");
      } else {
        while (true) {
          declaration.matrix.AddColumn(reader.word("a column name"));
          reader.skipBlanks();
          if (reader.atEnd()) reader.fail("the column list has no closing '}'");
          if (reader.peek() == '}') {
            reader.expect('}', "after the column names");
            break;
          }
          // After a comma the loop asks for another word, so a comma before the '}' is refused.
          reader.expect(',', "between column names");
        }
      }
    } else if (keyword == "1FTD") {
      declaration.isFrame = true;
      declaration.frame.SetSignature(reader.signature("frame type signature"));
      reader.expect('{', "before the components");
      // Unlike columns, components are terminated rather than separated: the last one needs its
      // ';' too, and an empty list needs no special branch.
      while (true) {
        reader.skipBlanks();
        if (reader.atEnd()) reader.fail("the component list has no closing '}'");
        if (reader.peek() == '}') {
          reader.expect('}', "after the components");
          break;
        }
        const SdifSignature matrix = reader.signature("component matrix signature");
        const std::string name = reader.word("a component name");
        reader.expect(';', "after a component");
        declaration.frame.AddMatrixType(matrix, name);
      }
    } else {
      // Parsing stops at the first unknown keyword; the declaration is not skipped.
      reader.failUndefined("unknown declaration keyword '" + keyword + "'");
    }
    declarations.push_back(std::move(declaration));
  }
  reader.expect('}', "at the end of the declarations");
  reader.finish();
}

}  // namespace detail
}  // namespace Dorsa
