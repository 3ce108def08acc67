#include "XmlScreen.h"

namespace
{
    using CharPointer = juce::String::CharPointerType;

    /** XmlDocument's test for the characters of element and attribute names. */
    bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
            return (legalChars[(juce::uint32) c >> 5] & ((juce::uint32) 1 << ((juce::uint32) c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    CharPointer findEndOfToken (CharPointer p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    //==============================================================================
    /** XmlDocument::parseDocumentElement() and the functions it calls, step for step, with
        what they build left out: only where the parser's pointer goes, where it stops, and
        how deep it calls itself. */
    class ParserWalk
    {
    public:
        ParserWalk (CharPointer text, const char* textEnd) : input (text), end (textEnd) {}

        juce::Result run()
        {
            if (! input.isEmpty() && parseHeader() && parseDTD())
                readNextElement (true);

            return problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem);
        }

    private:
        CharPointer input;
        const char* end; // the terminator of the text being walked
        bool outOfData = false;
        int depth = 0;
        juce::String problem;

        static constexpr const char* nothing = "";

        /** Records the problem and lets every loop run out at once. */
        void stop (const juce::String& reason)
        {
            if (problem.isEmpty())
                problem = reason;

            input = CharPointer (nothing);
            outOfData = true;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        input += 2;
                        const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                        if (closeBracket < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeBracket + 2;
                        continue;
                    }
                }

                break;
            }
        }

        bool parseHeader()
        {
            skipNextWhiteSpace();

            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

                if (headerEnd.isEmpty())
                    return false;

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            return true;
        }

        bool parseDTD()
        {
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                input += 9;
                const auto dtdStart = input;

                for (int n = 1; n > 0;)
                {
                    const auto c = readNextChar();

                    if (outOfData)
                        return false;

                    if (c == '<')
                        ++n;
                    else if (c == '>')
                        --n;
                }

                // The parser expands the entities declared here by calling itself on their
                // text, as deep and as often as they refer to one another.
                if (juce::String (dtdStart, input - 1).containsIgnoreCase ("<!entity"))
                {
                    stop ("declares entities");
                    return false;
                }
            }

            return true;
        }

        /** The text that XmlDocument::readEntity() puts in place of a reference: only
            whether it starts with '<' and goes on matters, for then the parser reads
            elements from it. With no entities declared, a name stands for itself. */
        juce::String readEntity()
        {
            ++input;

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("amp;"), 4) == 0)   { input += 4; return "&"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("quot;"), 5) == 0)  { input += 5; return "\""; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("apos;"), 5) == 0)  { input += 5; return "'"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("lt;"), 3) == 0)    { input += 3; return "<"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("gt;"), 3) == 0)    { input += 3; return ">"; }

            if (*input == '#')
            {
                ++input;

                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    int numChars = 0;

                    while (input[0] != ';')
                    {
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;

                        ++input;
                    }

                    // The parser steps over whatever ended the digits, the terminator too.
                    if (input.isEmpty() && input.getAddress() >= end)
                    {
                        stop ("ends inside a character reference, where the parser reads on past its end");
                        return {};
                    }

                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    int numChars = 0;

                    for (;;)
                    {
                        const auto c = input[0];

                        if (c == 0)
                            return {};

                        if (c == ';' || ++numChars > 12)
                            break;

                        ++input;
                    }

                    ++input;
                }
                else
                {
                    return "&";
                }

                return "#"; // a single character
            }

            const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

            if (closingSemiColon < 0)
            {
                outOfData = true;
                return "&";
            }

            const juce::String name (input, (size_t) closingSemiColon);
            input += closingSemiColon + 1;
            return name;
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            while (! outOfData)
            {
                const auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    readEntity();
                }
                else
                {
                    for (;;)
                    {
                        const auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        ++input;
                    }
                }
            }
        }

        /** True where the parser makes an element. */
        bool readNextElement (bool alsoParseSubElements)
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return false;

            ++input;
            auto endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                    return false;
            }

            input = endOfToken;

            for (;;)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    break;
                }

                if (c == '>')
                {
                    ++input;

                    if (alsoParseSubElements)
                        readChildElements();

                    break;
                }

                if (isIdentifierChar (c))
                {
                    const auto attNameEnd = findEndOfToken (input);

                    if (attNameEnd != input)
                    {
                        input = attNameEnd;
                        skipNextWhiteSpace();

                        if (readNextChar() == '=')
                        {
                            skipNextWhiteSpace();
                            const auto nextChar = *input;

                            if (nextChar == '"' || nextChar == '\'')
                            {
                                readQuotedString();
                                continue;
                            }
                        }
                        else
                        {
                            return true;
                        }
                    }
                }

                break;
            }

            return true;
        }

        void readChildElements()
        {
            // Here the parser calls itself: one more level on the stack.
            if (depth >= XmlScreen::maxNestingDepth)
            {
                stop ("nests more than " + juce::String (XmlScreen::maxNestingDepth) + " levels deep");
                return;
            }

            ++depth;
            readChildElementsAtThisDepth();
            --depth;
        }

        void readChildElementsAtThisDepth()
        {
            for (;;)
            {
                const auto preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                    break;

                if (*input == '<')
                {
                    const auto c1 = input[1];

                    if (c1 == '/')
                    {
                        const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                        if (closeTag >= 0)
                            input += closeTag + 1;

                        break;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        input += 9;

                        for (;;)
                        {
                            const auto c0 = *input;

                            if (c0 == 0)
                            {
                                outOfData = true;
                                break;
                            }

                            if (c0 == ']' && input[1] == ']' && input[2] == '>')
                            {
                                input += 3;
                                break;
                            }

                            ++input;
                        }
                    }
                    else if (! readNextElement (true))
                    {
                        break;
                    }
                }
                else
                {
                    input = preWhitespaceInput;

                    for (;;)
                    {
                        const auto c = *input;

                        if (c == '<')
                        {
                            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                            {
                                input += 4;
                                const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                                if (closeComment < 0)
                                {
                                    outOfData = true;
                                    return;
                                }

                                input += closeComment + 3;
                                continue;
                            }

                            break;
                        }

                        if (c == 0)
                        {
                            outOfData = true;
                            return;
                        }

                        if (c == '&')
                        {
                            const auto entity = readEntity();

                            if (entity.startsWithChar ('<') && entity[1] != 0)
                                readElementsOfEntity (entity);
                        }
                        else
                        {
                            for (;; ++input)
                            {
                                auto nextChar = *input;

                                if (nextChar == '\r')
                                {
                                    nextChar = '\n';

                                    if (input[1] == '\n')
                                        continue;
                                }

                                if (nextChar == '<' || nextChar == '&')
                                    break;

                                if (nextChar == 0)
                                {
                                    outOfData = true;
                                    return;
                                }
                            }
                        }
                    }
                }
            }
        }

        /** The parser reads the elements of a reference that stands for markup where the
            reference is, one level down, and then goes on after it. */
        void readElementsOfEntity (const juce::String& entity)
        {
            const auto oldInput = input;
            const auto* const oldEnd = end;
            const auto oldOutOfData = outOfData;

            input = entity.getCharPointer();
            end = input.getAddress() + entity.getNumBytesAsUTF8();
            outOfData = false;

            while (readNextElement (true))
            {
            }

            input = oldInput;
            end = oldEnd;
            outOfData = oldOutOfData;

            if (problem.isNotEmpty())
                stop (problem);
        }
    };
} // namespace

juce::Result XmlScreen::check (const juce::MemoryBlock& chunkData)
{
    // As the WAV reader makes it: the bytes as UTF-8, NULs and all, unless the first is a NUL.
    const auto text = chunkData.toString();
    const auto numBytes = text.isEmpty() ? (size_t) 0 : chunkData.getSize();

    return ParserWalk (text.getCharPointer(), text.getCharPointer().getAddress() + numBytes).run();
}
