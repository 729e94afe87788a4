// Number helpers the panels' models share.

export const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
