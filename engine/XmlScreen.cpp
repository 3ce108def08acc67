#include "XmlScreen.h"

#include <unordered_set>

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

    /** How many bytes CharPointer_UTF8's operator++ moves over: one, and for a byte that
        starts a sequence, as many more as it announces, without looking at them. */
    int bytesMovedOver (const char* data) noexcept
    {
        const auto n = (juce::uint8) *data;
        auto bytes = 1;

        if ((n & 0x80) != 0)
            for (juce::uint8 bit = 0x40; (n & bit) != 0 && bit > 0x8; bit = (juce::uint8) (bit >> 1))
                ++bytes;

        return bytes;
    }

    //==============================================================================
    /** XmlDocument::parseDocumentElement() and the functions it calls, step for step, with
        what they build left out: only where the parser's pointer goes, where it stops, and
        how deep it calls itself.

        The parser moves with CharPointer_UTF8's operator++, which steps over as many bytes
        as a sequence's first byte announces without looking at them: in text that is not
        valid UTF-8 it can step over the terminator and read on beyond the text. Here every
        step is checked against the terminator instead, and such a step stops the walk.
    */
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

        /** p moved on by numChars characters as operator+= moves it, or nothing when that
            would step past the terminator. */
        CharPointer stepped (CharPointer p, int numChars)
        {
            for (int i = 0; i < numChars; ++i)
            {
                const auto* data = p.getAddress();

                if (data + bytesMovedOver (data) > end)
                {
                    stop ("makes the parser step past its end");
                    return CharPointer (nothing);
                }

                ++p;
            }

            return p;
        }

        void advance (int numChars = 1)     { input = stepped (input, numChars); }
        juce::juce_wchar at (int index)     { return *stepped (input, index); }

        CharPointer findEndOfToken (CharPointer p)
        {
            while (isIdentifierChar (*p))
                p = stepped (p, 1);

            return p;
        }

        /** Records the problem and lets every loop run out at once. */
        void stop (const juce::String& reason)
        {
            if (problem.isEmpty())
                problem = reason;

            input = CharPointer (nothing);
            end = nothing;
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
                while (juce::CharacterFunctions::isWhitespace (*input))
                    advance();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (at (1) == '!' && at (2) == '-' && at (3) == '-')
                    {
                        advance (4);
                        const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        advance (closeComment + 3);
                        continue;
                    }

                    if (at (1) == '?')
                    {
                        advance (2);
                        const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                        if (closeBracket < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        advance (closeBracket + 2);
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
                auto headerEnd = input;

                while (headerEnd.compareUpTo (juce::CharPointer_ASCII ("?>"), 2) != 0 && ! headerEnd.isEmpty())
                    headerEnd = stepped (headerEnd, 1);

                if (headerEnd.isEmpty())
                    return false;

                input = stepped (headerEnd, 2);
                skipNextWhiteSpace();
            }

            return true;
        }

        bool parseDTD()
        {
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                advance (9);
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
            advance();

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("amp;"), 4) == 0)   { advance (4); return "&"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("quot;"), 5) == 0)  { advance (5); return "\""; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("apos;"), 5) == 0)  { advance (5); return "'"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("lt;"), 3) == 0)    { advance (3); return "<"; }
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("gt;"), 3) == 0)    { advance (3); return ">"; }

            if (*input == '#')
            {
                advance();

                if (*input == 'x' || *input == 'X')
                {
                    advance();
                    int numChars = 0;

                    while (at (0) != ';')
                    {
                        if (juce::CharacterFunctions::getHexDigitValue (at (0)) < 0 || ++numChars > 8)
                            break;

                        advance();
                    }

                    // The parser steps over whatever ended the digits, the terminator too.
                    if (problem.isEmpty() && input.isEmpty() && input.getAddress() >= end)
                    {
                        stop ("ends inside a character reference, where the parser reads on past its end");
                        return {};
                    }

                    advance();
                }
                else if (at (0) >= '0' && at (0) <= '9')
                {
                    int numChars = 0;

                    for (;;)
                    {
                        const auto c = at (0);

                        if (c == 0)
                            return {};

                        if (c == ';' || ++numChars > 12)
                            break;

                        advance();
                    }

                    advance();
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
            advance (closingSemiColon + 1);
            return name;
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            // Each round reads a character and steps back over it with operator--, which in
            // text that is not UTF-8 can step back further than the character went: back
            // to where an earlier round started, from where the parser goes round for ever.
            std::unordered_set<const char*> roundStarts;

            while (! outOfData)
            {
                if (! roundStarts.insert (input.getAddress()).second)
                {
                    stop ("is not UTF-8 in an attribute value, where the parser goes round for ever");
                    return;
                }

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
                            advance();
                            return;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        advance();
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

            advance();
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

                if (c == '/' && at (1) == '>')
                {
                    advance (2);
                    break;
                }

                if (c == '>')
                {
                    advance();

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
                    const auto c1 = at (1);

                    if (c1 == '/')
                    {
                        const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                        if (closeTag >= 0)
                            advance (closeTag + 1);

                        break;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (stepped (input, 2), juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        advance (9);

                        for (;;)
                        {
                            const auto c0 = *input;

                            if (c0 == 0)
                            {
                                outOfData = true;
                                break;
                            }

                            if (c0 == ']' && at (1) == ']' && at (2) == '>')
                            {
                                advance (3);
                                break;
                            }

                            advance();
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
                            if (at (1) == '!' && at (2) == '-' && at (3) == '-')
                            {
                                advance (4);
                                const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                                if (closeComment < 0)
                                {
                                    outOfData = true;
                                    return;
                                }

                                advance (closeComment + 3);
                                continue;
                            }

                            // The parser took this '<' for a processing instruction before
                            // text, skipped it, found the text and came back here: it would
                            // come back for ever.
                            if (input == preWhitespaceInput)
                            {
                                stop ("has a processing instruction before text, where the parser goes round for ever");
                                return;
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
                            for (;; advance())
                            {
                                auto nextChar = *input;

                                if (nextChar == '\r')
                                {
                                    nextChar = '\n';

                                    if (at (1) == '\n')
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
