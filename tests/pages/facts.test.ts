// The fact list the dashboard imports: its size, the shape of each fact, no
// repeats, and its fixed opening and closing run. The checker is tried on
// broken copies as well, so that a check that never fires is noticed.
import { describe, expect, it } from 'vitest';
import { FACTS } from '../../web/src/pages/dashboard/facts';

const COUNT = 1454;
const COLLECTIVE_RUN = 115;
const MIN_LENGTH = 23;
const MAX_LENGTH = 96;

const COLLECTIVE = /^A group of (.+?) is (?:called|known as) (?:a|an) [^ ].*[.]$/;

// Lower case, letters and digits only: "Owls  hoot!" and "owls hoot." are one fact.
const normalised = (fact: string) => fact.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');

function shapeProblems(fact: string): string[] {
  const problems: string[] = [];
  const points = [...fact];
  if (points.length < MIN_LENGTH || points.length > MAX_LENGTH) problems.push(`${points.length} characters`);
  if (points.some((c) => c.codePointAt(0)! > 0xffff)) problems.push('outside the Basic Multilingual Plane');
  if (!/^[\p{Lu}\p{N}]/u.test(fact)) problems.push('does not begin with a capital or a digit');
  if (!/[.!?]$/.test(fact)) problems.push('does not end with . ! or ?');
  if (/[.!?] +\p{Lu}/u.test(fact)) problems.push('more than one sentence');
  if (/ {2}/.test(fact) || fact !== fact.trim() || /\s/.test(fact.replace(/ /g, ''))) problems.push('stray spaces');
  return problems;
}

export function listProblems(facts: readonly string[]): string[] {
  const problems: string[] = [];
  if (facts.length !== COUNT) problems.push(`${facts.length} facts, not ${COUNT}`);
  const seen = new Map<string, number>();
  facts.forEach((fact, i) => {
    for (const p of shapeProblems(fact)) problems.push(`fact ${i}: ${p}: ${fact}`);
    const key = normalised(fact);
    const first = seen.get(key);
    if (first !== undefined) problems.push(`fact ${i} repeats fact ${first}: ${fact}`);
    else seen.set(key, i);
  });
  if (!/sea otter/i.test(facts[0] ?? '')) problems.push('the first fact is not about sea otters');

  const start = facts.length - COLLECTIVE_RUN;
  const animals = new Map<string, number>();
  facts.slice(start).forEach((fact, k) => {
    const match = COLLECTIVE.exec(fact);
    if (!match) {
      problems.push(`fact ${start + k} is not a collective noun: ${fact}`);
      return;
    }
    const animal = match[1].toLowerCase();
    if (animals.has(animal)) problems.push(`fact ${start + k} names ${animal} again (fact ${animals.get(animal)})`);
    else animals.set(animal, start + k);
  });
  if (COLLECTIVE.test(facts[start - 1] ?? '')) problems.push(`fact ${start - 1} lengthens the collective-noun run`);
  return problems;
}

describe('facts', () => {
  it('the list holds 1,454 well-formed, distinct facts with its opening and closing run', () => {
    expect(listProblems(FACTS)).toEqual([]);
  });

  const mutated = (change: (copy: string[]) => void) => {
    const copy = [...FACTS];
    change(copy);
    return listProblems(copy).join('\n');
  };
  const end = COUNT - COLLECTIVE_RUN;

  it.each<[string, (copy: string[]) => void, RegExp]>([
    ['one fact fewer', (c) => c.pop(), /1453 facts/],
    ['a duplicate', (c) => (c[7] = c[6]), /fact 7 repeats fact 6/],
    [
      'a duplicate up to case and punctuation',
      (c) => (c[9] = `${c[8].toUpperCase().slice(0, -1)}!`),
      /fact 9 repeats fact 8/,
    ],
    ['a fact of 97 characters', (c) => (c[3] = `A${'b'.repeat(95)}.`), /fact 3: 97 characters/],
    ['a fact of 22 characters', (c) => (c[3] = 'Cats often purr a lot.'), /fact 3: 22 characters/],
    ['two sentences', (c) => (c[4] = 'Owls hunt at night. Hawks hunt by day.'), /fact 4: more than one sentence/],
    ['a lower-case start', (c) => (c[5] = 'owls can turn their heads far round.'), /fact 5: does not begin/],
    ['no closing stop', (c) => (c[5] = 'Owls can turn their heads far round'), /fact 5: does not end/],
    ['a double space', (c) => (c[5] = 'Owls can turn  their heads far round.'), /fact 5: stray spaces/],
    ['a character outside the plane', (c) => (c[5] = 'Owls can turn their heads far round 🦉.'), /fact 5: outside/],
    ['a first fact without sea otters', (c) => ([c[0], c[200]] = [c[200], c[0]]), /not about sea otters/],
    [
      '114 collective nouns',
      (c) => (c[end] = 'Owls can turn their heads far round.'),
      /fact 1339 is not a collective noun/,
    ],
    ['116 collective nouns', (c) => (c[end - 1] = 'A group of testers is known as a suite.'), /fact 1338 lengthens/],
    ['an animal named twice', (c) => (c[end + 1] = c[end].replace(/\.$/, ' too.')), /names .* again/],
  ])('notices %s', (_name, change, problem) => {
    expect(mutated(change)).toMatch(problem);
  });
});
