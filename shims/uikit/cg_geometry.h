// Stand-in for the CoreGraphics geometry the SDK uses: points, sizes,
// rectangles and affine transforms, by the platform's names. Plain values;
// any thread.
#ifndef SHIMS_UIKIT_CG_GEOMETRY_H_
#define SHIMS_UIKIT_CG_GEOMETRY_H_

namespace zy_shim {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
};
struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  return CGRect{{x, y}, {w, h}};
}
inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
  return CGPoint{x, y};
}
inline CGSize CGSizeMake(CGFloat w, CGFloat h) {
  return CGSize{w, h};
}

// x' = a x + c y + tx; y' = b x + d y + ty (the platform's row-vector form).
struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
CGAffineTransform CGAffineTransformMakeRotation(CGFloat radians);
// `t1` first, then `t2`.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1,
                                          CGAffineTransform t2);
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t,
                                             CGFloat tx,
                                             CGFloat ty);
CGAffineTransform CGAffineTransformScale(CGAffineTransform t,
                                         CGFloat sx,
                                         CGFloat sy);
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat radians);
// The identity's opposite; a singular transform is returned unchanged.
CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);
// The bounding box of the transformed rectangle.
CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_CG_GEOMETRY_H_
