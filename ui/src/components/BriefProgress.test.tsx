import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../lib/bridge';
import { flush } from '../test/deferred';
import { BriefProgress } from './BriefProgress';
import { polishProviderName, progressStepLabel, summariseProgress } from './briefProgress';

vi.mock('../lib/bridge', () => ({ invoke: vi.fn(), onDataChanged: vi.fn(() => () => {}) }));

const step = (label: string, state: string) => ({ label, state, note: `${label} note` });

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(invoke).mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const progressCalls = () => vi.mocked(invoke).mock.calls.filter(([name]) => name === 'brief_progress').length;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await flush();
  });
}

describe('summariseProgress', () => {
  it('counts done steps and picks the failed one when nothing runs', () => {
    const summary = summariseProgress([step('Research', 'done'), step('Write', 'failed'), step('Polish', 'waiting')]);
    expect(summary.done).toBe(1);
    expect(summary.total).toBe(3);
    expect(summary.current?.label).toBe('Write');
  });

  it('prefers the running step over a failed one', () => {
    expect(summariseProgress([step('A', 'failed'), step('B', 'running')]).current?.label).toBe('B');
    expect(summariseProgress([step('A', 'done')]).current).toBeNull();
  });
});

describe('BriefProgress', () => {
  it('shows one of three done and the failed step', async () => {
    vi.mocked(invoke).mockResolvedValue({
      live: false,
      steps: [step('Research', 'done'), step('Write', 'failed'), step('Polish', 'waiting')],
    });
    render(<BriefProgress briefId={4} status="writing" compact />);
    await advance(0);
    expect(screen.getByText('1/3 ✗ Write')).toBeTruthy();
  });

  it('asks again 1.5 s after each live answer and stops once the run is no longer live', async () => {
    vi.mocked(invoke)
      .mockResolvedValueOnce({ live: true, steps: [step('Write', 'running')] })
      .mockResolvedValueOnce({ live: true, steps: [step('Write', 'running')] })
      .mockResolvedValue({ live: false, steps: [step('Write', 'done')] });
    render(<BriefProgress briefId={4} status="writing" />);
    await advance(0);
    expect(progressCalls()).toBe(1);
    await advance(1499);
    expect(progressCalls()).toBe(1);
    await advance(1);
    expect(progressCalls()).toBe(2);
    await advance(1500);
    expect(progressCalls()).toBe(3);
    await advance(10_000);
    expect(progressCalls()).toBe(3);
    expect(screen.getByText('1/1')).toBeTruthy();
  });

  it('asks again when the run has not written its plan yet, and then shows its steps', async () => {
    vi.mocked(invoke)
      .mockResolvedValueOnce({ status: 'writing', error: null, steps: [] })
      .mockResolvedValueOnce({ status: 'writing', live: true, steps: [step('Research', 'running')] })
      .mockResolvedValue({ status: 'writing', live: true, steps: [step('Research', 'done'), step('Write', 'running')] });
    render(<BriefProgress briefId={4} status="writing" compact />);
    await advance(0);
    expect(screen.getByText('Starting…')).toBeTruthy();
    await advance(1500);
    expect(progressCalls()).toBe(2);
    expect(screen.queryByText('Starting…')).toBeNull();
    await advance(1500);
    expect(progressCalls()).toBe(3);
  });

  it('stops asking when a brief without a plan is no longer under way', async () => {
    vi.mocked(invoke).mockResolvedValue({ status: 'failed', error: 'x', steps: [] });
    render(<BriefProgress briefId={4} status="writing" compact />);
    await advance(10_000);
    expect(progressCalls()).toBe(1);
  });

  it('keeps the last steps and stops polling when a call fails', async () => {
    vi.mocked(invoke)
      .mockResolvedValueOnce({ live: true, steps: [step('Write', 'running')] })
      .mockRejectedValue('Brief not found');
    render(<BriefProgress briefId={4} status="writing" compact />);
    await advance(1500);
    expect(progressCalls()).toBe(2);
    await advance(6000);
    expect(progressCalls()).toBe(2);
    const line = screen.getByText((_, element) => element?.tagName === 'SPAN' && element.textContent === '0/1  Write');
    expect(line.querySelector('svg.mark-running')).not.toBeNull();
  });

  it('drops the answer of the old cycle after the status changes', async () => {
    let answerOld: (v: unknown) => void = () => {};
    vi.mocked(invoke)
      .mockImplementationOnce(() => new Promise((resolve) => (answerOld = resolve)))
      .mockResolvedValue({ live: false, steps: [step('New', 'done')] });
    const { rerender } = render(<BriefProgress briefId={4} status="writing" compact />);
    rerender(<BriefProgress briefId={4} status="quality_check" compact />);
    await advance(0);
    expect(screen.getByText('1/1')).toBeTruthy();
    await act(async () => {
      answerOld({ live: true, steps: [step('Old', 'running')] });
      await flush();
    });
    await advance(5000);
    expect(screen.getByText('1/1')).toBeTruthy();
    expect(progressCalls()).toBe(2);
  });

  it('shows the starting line before any step is known', () => {
    vi.mocked(invoke).mockReturnValue(new Promise(() => {}));
    render(<BriefProgress briefId={1} status="writing" compact />);
    expect(screen.getByText('Starting…')).toBeTruthy();
  });
});

describe('BriefProgress before any step', () => {
  it.each([
    ['pending', 'Waiting to be written'],
    ['writing', 'Starting… the steps appear here in a moment'],
    ['pending_approval', null],
  ] as const)('for a %s brief shows %j', async (status, text) => {
    vi.mocked(invoke).mockResolvedValue({ live: false, steps: [] });
    const { container } = render(<BriefProgress briefId={1} status={status} />);
    await act(async () => {
      await Promise.resolve();
    });
    if (text === null) expect(container.textContent).toBe('');
    else expect(container.textContent).toContain(text);
    if (status !== 'writing') expect(container.textContent).not.toContain('Starting');
  });
});

describe('the polish step names the provider that writes it', () => {
  it.each([
    ['a Claude key', { anthropic_api_key: 'sk-ant-1', text_provider: 'anthropic' }, 'Claude'],
    ['a Claude key while OpenAI writes the text', { anthropic_api_key: 'sk-ant-1', openai_api_key: 'sk-1', text_provider: 'openai' }, 'Claude'],
    ['OpenAI without a Claude key', { anthropic_api_key: '  ', openai_api_key: 'sk-1', text_provider: 'openai' }, 'OpenAI'],
    ['Claude chosen without its key', { openai_api_key: 'sk-1', text_provider: 'anthropic' }, null],
    ['no key at all', { text_provider: 'openai' }, null],
  ])('%s', (_, settings, provider) => {
    expect(polishProviderName(settings)).toBe(provider);
  });

  it.each([
    [{ label: 'Final polish (Claude)', type: 'final_polish' }, 'OpenAI', 'Final polish (OpenAI)'],
    [{ label: 'Final polish (Claude)', type: 'final_polish' }, null, 'Final polish'],
    // Before the settings are read, and for an owner's own label, the stored label stays.
    [{ label: 'Final polish (Claude)', type: 'final_polish' }, undefined, 'Final polish (Claude)'],
    [{ label: 'Polish by Claude only', type: 'final_polish' }, 'OpenAI', 'Polish by Claude only'],
    [{ label: 'Final polish (Claude)', type: 'custom_llm' }, 'OpenAI', 'Final polish (Claude)'],
  ])('%j with %j reads %j', (step, provider, text) => {
    expect(progressStepLabel(step, provider, (s) => s)).toBe(text);
  });

  it('shows the running polish with OpenAI when OpenAI writes and no Claude key is set', async () => {
    vi.mocked(invoke).mockImplementation(async (name: string) =>
      name === 'get_settings'
        ? { text_provider: 'openai', openai_api_key: 'sk-1', anthropic_api_key: '' }
        : { live: false, steps: [{ label: 'Write the article', type: 'write', state: 'done', note: '' }, { label: 'Final polish (Claude)', type: 'final_polish', state: 'running', note: '' }] },
    );
    render(<BriefProgress briefId={4} status="writing" />);
    await advance(0);
    await advance(0);
    expect(screen.getByText('1/2 · Final polish (OpenAI)')).toBeTruthy();
    expect(screen.queryByText(/Claude/)).toBeNull();
  });
});
