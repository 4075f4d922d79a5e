import { beforeEach, vi } from 'vitest';
import { invoke } from '../lib/bridge';

/**
 * Makes the mocked `invoke` (the test file mocks '../lib/bridge') answer each command from
 * `answers()` by name, or throw its text from `failures()`; the tables are read at every call,
 * so a test may change them on the way. Unknown commands answer null.
 */
export function answerInvokeFrom(
  answers: () => Record<string, unknown>,
  failures: () => Record<string, string>,
): void {
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockImplementation(async (name: string) => {
    const failing = failures();
    if (name in failing) throw failing[name];
    return answers()[name] ?? null;
  });
}

/** The answer tables of a file's tests; a test changes them on the way through this object. */
export interface AnswerTables {
  answers: Record<string, unknown>;
  failures: Record<string, string>;
}

/**
 * The set-up the view tests share: before each test the answers are `initialAnswers()` afresh,
 * no command fails, and the mocked `invoke` answers from both tables (`answerInvokeFrom`).
 */
export function scriptCommands(initialAnswers: () => Record<string, unknown>): AnswerTables {
  const tables: AnswerTables = { answers: {}, failures: {} };
  beforeEach(() => {
    tables.answers = initialAnswers();
    tables.failures = {};
    answerInvokeFrom(
      () => tables.answers,
      () => tables.failures,
    );
  });
  return tables;
}

/** The recorded calls of one command, in order. */
export const callsOf = (name: string) => vi.mocked(invoke).mock.calls.filter(([n]) => n === name);
