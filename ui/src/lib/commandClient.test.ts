// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { call, errorText } from './commandClient';
import { invoke } from './bridge';

vi.mock('./bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn() }));

const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
});

/** What the call sent: the command and its argument object as JSON, in key order. */
async function sent(send: () => Promise<unknown>): Promise<[string, string]> {
  invokeMock.mockClear();
  await send();
  expect(invokeMock).toHaveBeenCalledTimes(1);
  const [name, args] = invokeMock.mock.calls[0]!;
  return [name, JSON.stringify(args)];
}

describe('call', () => {
  it('sends an empty argument object when none is given', async () => {
    expect(await sent(() => call('content_languages'))).toEqual(['content_languages', '{}']);
  });

  it('passes the answer and the rejection through unchanged', async () => {
    invokeMock.mockResolvedValueOnce([{ code: 'nl', name: 'Dutch' }]);
    await expect(call('content_languages')).resolves.toEqual([{ code: 'nl', name: 'Dutch' }]);
    invokeMock.mockRejectedValueOnce('Command x not found');
    await expect(call('open_url', { url: 'https://example.com/' })).rejects.toBe('Command x not found');
  });
});

describe('errorText', () => {
  it.each([
    ['a text', 'Site not found', 'Site not found'],
    ['an empty text', '', ''],
    ['an Error', new Error('Failed to fetch'), 'Failed to fetch'],
    ['an object with a message', { message: 'No key' }, 'No key'],
    ['a message that is no text', { message: 404 }, '404'],
    ['an object without a message', { code: 1 }, '[object Object]'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
  ])('of %s', (_case, reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});
