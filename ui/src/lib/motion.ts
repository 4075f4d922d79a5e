// The owner's wish for less motion, as the system states it: scrolls jump instead of gliding.

/** 'auto' (a jump) when the system asks for reduced motion, 'smooth' otherwise. */
export function scrollBehavior(): ScrollBehavior {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches
    ? 'auto'
    : 'smooth';
}
