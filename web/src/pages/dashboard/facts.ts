// The fact strip's list: one fact a line, in a fixed order; the page
// addresses each by its index from 0.
import text from './facts.txt?raw';

export const FACTS: readonly string[] = text.split('\n').filter((line) => line !== '');
