/*
 * Builds, combines and inverts affine transforms and applies them to points and rectangles.
 * Everything works on values and shares no state. The translate, scale and rotate helpers each
 * build a simple matrix and go through the one concatenation, so its argument order decides which
 * step a point meets first.
 */
#include "shims/uikit/cg_geometry.h"

#include <math.h>

#include <algorithm>

namespace zy_shim {

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return {1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
  return {sx, 0, 0, sy, 0, 0};
}

CGAffineTransform CGAffineTransformMakeRotation(CGFloat radians) {
  const CGFloat c = cos(radians);
  const CGFloat s = sin(radians);
  return {c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1,
                                          CGAffineTransform t2) {
  return {
      t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
      t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
      t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t,
                                             CGFloat tx,
                                             CGFloat ty) {
  // The new step goes first, so it acts in the coordinates `t` maps from. Translating a scale of 2
  // by (3, 0) gives tx = 3 * 2 = 6, not 3.
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t,
                                         CGFloat sx,
                                         CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t,
                                          CGFloat radians) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(radians), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  const CGFloat det = t.a * t.d - t.b * t.c;
  // Callers get no signal of this case; it also avoids dividing by zero.
  if (det == 0)
    return t;
  CGAffineTransform r;
  r.a = t.d / det;
  r.b = -t.b / det;
  r.c = -t.c / det;
  r.d = t.a / det;
  // Uses the already inverted a to d, so it must follow them. For {2, 0, 0, 2, 10, 0}, r.a is 0.5
  // and r.tx is -5: x = 3 maps to 16 and back to 3.
  r.tx = -(t.tx * r.a + t.ty * r.c);
  r.ty = -(t.tx * r.b + t.ty * r.d);
  return r;
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  const CGPoint corners[4] = {
      r.origin,
      {r.origin.x + r.size.width, r.origin.y},
      {r.origin.x, r.origin.y + r.size.height},
      {r.origin.x + r.size.width, r.origin.y + r.size.height}};
  // Starting from a real corner, not zero, keeps the origin out of the box unless the rectangle
  // reaches it. A 2 by 1 rectangle at the origin turned by 90 degrees gives, up to rounding,
  // origin (-1, 0) and size 1 by 2.
  CGPoint lo = CGPointApplyAffineTransform(corners[0], t);
  CGPoint hi = lo;
  for (const CGPoint& c : corners) {
    const CGPoint p = CGPointApplyAffineTransform(c, t);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  return {lo, {hi.x - lo.x, hi.y - lo.y}};
}

}  // namespace zy_shim
