#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Screens XML text for what JUCE's XmlDocument parser cannot take.

    The parser calls itself once for every level of nesting, on the caller's stack, and
    expands the entities that a document type declaration defines by calling itself as
    well, with no limit on either. It also steps past the end of its text, and reads on
    beyond it, after a hexadecimal character reference that the text ends in the middle
    of, and in text that is not UTF-8 where a byte announces a longer sequence than the
    text has left. And it goes round for ever at a processing instruction followed by
    text within an element, which it skips as white space and then goes back to as text,
    and in attribute values that are not UTF-8, where stepping back over a character can
    take it back further than reading the character took it forward.
    Text that nests deeper than maxNestingDepth, that declares entities, that makes the
    parser step past its end or that it would go round for ever in fails.

    The check follows the parser's own steps over the text with the same character
    functions, so it counts the levels that the parser would enter and meets the ends
    that the parser would step over.
*/
class XmlScreen final
{
public:
    /** Passes the contents of an "axml" or "iXML" chunk, which JUCE's WAV reader turns
        into text with MemoryBlock::toString() and parses, when XmlDocument parses that
        text within the limits above; fails with the reason otherwise.
    */
    static juce::Result check (const juce::MemoryBlock& chunkData);

    /** The deepest nesting that passes; real metadata nests a handful of levels deep. */
    static constexpr int maxNestingDepth = 256;

    XmlScreen() = delete;
};
