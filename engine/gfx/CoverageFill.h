#pragma once

// Back-end details shared by the drawing layer's own sources only.

#include "engine/gfx/Matrix.h"
#include "engine/gfx/Path.h"

#include <cairo.h>

#include <cstddef>

namespace corvid::gfxdetail {

// Fills the path, mapped by the matrix into device space, with smoothed edges: each pixel is
// covered by the exact area of the shape over it, worked out by FreeType's outline rasterizer,
// and the context's source is drawn through that coverage with its operator and clip. The
// context's own fill samples fifteen rows per pixel row, which costs several times more on
// curves. A pixel's coverage depends on the shape alone, never on the clip, so a repaint of
// some rows equals the same rows of a whole render.
// Returns false, having drawn nothing, where the back end's own fill costs less (shapes
// without curves, or whose bounds are large for their curves) or it does not apply
// (coordinates beyond the rasterizer's range, more points or contours than an outline holds):
// the caller fills the path itself.
bool fillByCoverage(cairo_t* cr, const Path& path, const Matrix& matrix);

// Dense graphs: one contour of straight lines whose points run left to right, at least 512 of
// them and at least two per device pixel column (a comb or a waveform drawn finer than the
// pixels). The back end's own rasterizer pays for every sample row each of those many short,
// steep edges crosses, and its stroker for every join; here each pixel column is summed once,
// exactly. Both need a matrix without rotation or skew.
// Fills the area between the graph and its closing edge, which must run along one row (the
// graph closed along a base line). Returns false, having drawn nothing, for any other shape.
bool fillGraphByColumns(cairo_t* cr, const Path& path, const Matrix& matrix);
// Strokes an open graph with butt ends and mitred joins (bevelled past the limit, as the back
// end's own stroker does); the pen's outline is followed every eighth of a device pixel, which
// moves edges by far less than a level of coverage. Returns false, having drawn nothing, for any
// other shape or a pen that the matrix does not keep round.
bool strokeGraphByColumns(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit);
// The same with round joins (the pen's disc at every point between two segments).
bool strokeGraphByColumnsRound(cairo_t* cr, const Path& path, const Matrix& matrix, float width);

// Strokes a graph drawn as several pieces: contours of straight lines, each running one way
// along the device's x axis (along its y axis when `alongRows`), of any density, with butt ends
// and mitred joins as strokeGraphByColumns. Each piece's outline is one run down a column (a
// row), and the pieces' runs are added. Returns false, having drawn nothing, for any other shape
// or a pen that the matrix does not keep round.
bool strokeGraphContours(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit,
                         bool alongRows);

// Fills graphs drawn in pieces the same way: each contour runs one way along the device's x
// axis and closes along the row its two ends lie on; the pieces' areas are added. Returns
// false, having drawn nothing, for any other shape.
bool fillGraphContours(cairo_t* cr, const Path& path, const Matrix& matrix);

// Strokes one open contour of straight lines, butt ends and mitred joins (bevelled past the
// limit), by the exact area of its outline in each pixel near the line (see ThinStrokes.h).
// Returns false, having drawn nothing, for any other shape or a pen that the matrix does not
// keep round.
bool strokeThinPolyline(cairo_t* cr, const Path& path, const Matrix& matrix, float width, float miterLimit);

// Draws the context's source through an A8 coverage of `width` × `rows` placed at device
// (left, top), with the context's operator and clip.
void maskWithCoverage(cairo_t* cr, unsigned char* coverage, int left, int top, int width, int rows, int stride);

// A solid source laid through coverage straight onto the context's target, for the add and
// source-over operators: the back end works out the colour (one pixel filled with it and put
// back), and it is laid over each covered pixel with the back end's rounding, uncovered runs
// passed over. Same pixels as maskWithCoverage. Made once for several coverages drawn with the
// same source, operator and clip.
struct SolidCover
{
    unsigned char* pixels = nullptr; // the target's pixels
    size_t stride = 0;
    int offsetX = 0, offsetY = 0;                       // device to target pixels
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0; // device pixels
    uint32_t colour = 0;                                // premultiplied
    bool add = false;                                   // else source-over
    cairo_surface_t* target = nullptr;
};
// False, having drawn nothing, for any other source or operator, a context in error, a target
// that is not a 32-bit image, or a clip that is not one rectangle on whole pixels.
bool prepareSolidCover(cairo_t* cr, SolidCover& cover);
// Lays the prepared source through an A8 coverage of `width` × `rows` at device (left, top).
void maskSolid(const SolidCover& cover, const unsigned char* coverage, int left, int top, int width, int rows,
               int stride);
// Tells the back end the target's pixels changed (once, after the last maskSolid).
void finishSolidCover(const SolidCover& cover);

// The same where the context's source is a linear gradient whose colours are the same down
// every device column: one running along x, its pattern matrix neither rotating nor skewing,
// set under a user matrix that does neither (the caller's to know). The back end works out the
// gradient's colours for one row, starting where its own composite would start; those are laid
// over each covered pixel below with the back end's rounding, and uncovered runs are passed
// over. Same pixels as maskWithCoverage. Returns false, having drawn nothing, for any other
// source, a context in error, an operator other than source-over, a target that is not a
// 32-bit image, or a clip that is more than one rectangle within the coverage's.
// Where the source was set by setPlacedGradient, the gradient's colours are worked out here
// instead of by a composite of the back end's: the same steps in the same arithmetic (its
// placement of the pattern on the target, its fixed-point mapping and the interpolation
// between stops), so the same bits.
bool maskHorizontalGradient(cairo_t* cr, const unsigned char* coverage, int left, int top, int width, int rows,
                            int stride);

// Sets a linear gradient as the context's source, its whole user-to-pattern matrix moved into
// the pattern: set under the identity, it lands in the same pattern space as one set under the
// current matrix (the same matrix, exactly), and our own row colours can read that matrix.
void setPlacedGradient(cairo_t* cr, cairo_pattern_t* gradient);

// The colours a composite of the context's source over device pixels [left, left + width) of
// row `top`, starting at `left`, would give columns [from, to) of it (written to `out`, to -
// from of them). From the back end (a row filled and put back) or our own (false, having
// written nothing, for a source setPlacedGradient did not set or a case left to the back end:
// extends other than repeat and pad, a projective or huge placement, one colour throughout).
bool backEndGradientRow(cairo_t* cr, int left, int top, int width, int from, int to, uint32_t* out);
bool ownGradientRow(cairo_t* cr, int left, int top, int width, int from, int to, uint32_t* out);

// A rectangle of device pixels.
struct CoverageBand
{
    int left, top, width, rows;
};

// The same through a clip of bands (rectangles, apart from each other, within which every
// covered pixel lies) where the context's source is a linear gradient whose colours are the same
// along every device row: one running along y, its pattern matrix neither rotating nor skewing,
// set under a user matrix that does neither (the caller's to know), with the add or source-over
// operator. The back end works out the gradient's colour for each row over the rows its own
// composite through the bands would span; each is laid over that row's covered pixels within the
// bands as a plain colour, with the back end's rounding. Same pixels as maskWithCoverage under the
// context's clip and the bands. Returns false, having drawn nothing, for any other source or
// operator, a context in error, a target that is not a 32-bit image, or a clip that is more than
// one rectangle within the coverage's.
bool maskVerticalGradient(cairo_t* cr, const unsigned char* coverage, int left, int top, int width, int rows,
                          int stride, const CoverageBand* bands, size_t bandCount);

} // namespace corvid::gfxdetail
