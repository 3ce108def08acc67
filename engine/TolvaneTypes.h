#pragma once

/** Types and constants shared by the slice engine and the editor. */

/** The instrument always has six tracks; a track index runs from 0 to 5. */
constexpr int numTracks = 6;

/** The finest division, "1/128", cuts a loop into this many slices. */
constexpr int maxSlices = 128;

/** A track's slice grid: 0 = "1 Bar" (one slice) up to 7 = "1/128" (128 slices).
    Any other value acts as one slice. In the editor's division box the item id is code + 1.
*/
using DivisionCode = int;

/** The gain curve of a crossfade. The combo-box item id is the code + 1. */
enum CurveType : int
{
    equalPower = 0, /**< fade-in sin (x * pi/2), fade-out cos (x * pi/2) */
    linear = 1,     /**< fade-in x, fade-out 1 - x */
    sCurve = 2      /**< fade-in x * x * (3 - 2x), fade-out its complement */
};

/** A track's crossfade settings. The fade lengths are percentages of one slice. */
struct CrossfadeSettings
{
    bool enabled = false;
    float fadeInPercent = 10.0f;  /**< 0 to 50 */
    float fadeOutPercent = 10.0f; /**< 0 to 50 */
    int fadeInCurve = equalPower; /**< a CurveType, stored as set: any int */
    int fadeOutCurve = equalPower;
};
