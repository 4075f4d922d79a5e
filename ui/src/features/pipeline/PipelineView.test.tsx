import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setConnected } from '../../lib/connection';
import { flush } from '../../test/deferred';
import { callsOf, scriptCommands } from '../../test/scriptedInvoke';
import { PipelineView } from './PipelineView';
import { estimateCalls, moveStep, newStep, newStepId, numberOption } from './pipelineLogic';
import type { CatalogEntry, Step } from './pipelineLogic';

const changes = vi.hoisted(() => new Set<() => void>());
vi.mock('../../lib/bridge', () => ({
  invoke: vi.fn(),
  onDataChanged: vi.fn((listener: () => void) => {
    changes.add(listener);
    return () => changes.delete(listener);
  }),
}));

const entry = (type: string, llm_calls: number, fields: CatalogEntry['fields'] = []): CatalogEntry => ({
  type,
  label: `${type} label`,
  group: 'Writing',
  llm_calls,
  help: '',
  fields,
});
const catalog = [
  entry('research', 1),
  entry('write', 1, [{ key: 'temperature', label: 'Temperature', type: 'number', default: 0.7 }]),
  entry('cleanup', 0),
  entry('rewrite', 1),
];
const step = (id: string, type: string, enabled = true): Step => ({ id, type, label: `${type} label`, enabled, config: {} });

const tables = scriptCommands(() => ({
  list_sites: [],
  pipeline_catalog: catalog,
  get_pipeline: { steps: [step('r', 'research'), step('w', 'write'), step('c', 'cleanup')], source: 'default' },
  save_pipeline: [],
}));
afterEach(() => {
  cleanup();
  changes.clear();
});

async function settle() {
  await act(async () => {
    await flush();
  });
}
const card = (id: string) => document.querySelector(`[data-step="${id}"]`) as HTMLElement;

describe('pipeline logic', () => {
  it('counts the model calls of enabled, known steps only', () => {
    const steps = [step('r', 'research'), step('w', 'write'), step('c', 'cleanup'), step('x', 'mystery')];
    expect(estimateCalls(steps, catalog)).toBe(2);
    expect(estimateCalls([step('r', 'research', false), step('w', 'write')], catalog)).toBe(1);
  });

  it('gives two steps added in one millisecond different ids', () => {
    const first = newStep(catalog[0]!, [], 1000);
    const second = newStep(catalog[0]!, [first], 1000);
    expect(first.id).toBe('research_1000');
    expect(second.id).toBe('research_1000_2');
    expect(newStepId('research', ['research_1000', 'research_1000_2'], 1000)).toBe('research_1000_3');
  });

  it('does not move past either end', () => {
    const steps = [step('a', 'research'), step('b', 'write')];
    expect(moveStep(steps, 0, -1)).toBe(steps);
    expect(moveStep(steps, 1, 1)).toBe(steps);
    expect(moveStep(steps, 0, 1).map((s) => s.id)).toEqual(['b', 'a']);
  });

  it('stores a cleared number as null, not 0', () => {
    expect(numberOption('')).toBeNull();
    expect(numberOption('0.5')).toBe(0.5);
  });
});

describe('PipelineView', () => {
  it('follows switched-off steps in the estimate before saving', async () => {
    render(<PipelineView />);
    await settle();
    expect(screen.getByTestId('estimate').textContent).toBe('≈ 2 AI calls per article');
    fireEvent.click(within(card('r')).getByLabelText('On'));
    expect(screen.getByTestId('estimate').textContent).toBe('≈ 1 AI call per article');
    expect(screen.getByText('Save changes')).toBeTruthy();
  });

  it('marks the rewrite step required in the Rewrite tab, where a write step can go', async () => {
    tables.answers.get_pipeline = { steps: [step('w', 'write'), step('rw', 'rewrite')], source: 'global' };
    render(<PipelineView />);
    await settle();
    fireEvent.click(screen.getByRole('tab', { name: 'Rewrite' }));
    await settle();
    expect(callsOf('get_pipeline').at(-1)?.[1]).toEqual({ kind: 'rewrite', siteId: null });
    expect(within(card('rw')).getByText('Required')).toBeTruthy();
    expect((within(card('rw')).getByLabelText('On') as HTMLInputElement).disabled).toBe(true);
    expect(within(card('w')).getByLabelText('Remove')).toBeTruthy();
  });

  it('sends the whole reordered list and shows the core messages after the saved sentence', async () => {
    tables.answers.save_pipeline = ['Step dropped', 'Write step put back'];
    render(<PipelineView />);
    await settle();
    expect((within(card('r')).getByLabelText('Up') as HTMLButtonElement).disabled).toBe(true);
    expect((within(card('c')).getByLabelText('Down') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(card('w')).getByLabelText('Up'));
    fireEvent.click(screen.getByText('Save changes'));
    await settle();
    const sent = callsOf('save_pipeline')[0]?.[1] as { steps: Step[] };
    expect(sent.steps.map((s) => s.id)).toEqual(['w', 'r', 'c']);
    expect(screen.getByRole('status').textContent).toBe(
      '✓ Saved. New articles use this pipeline. Step dropped · Write step put back',
    );
    expect(screen.getByText('Saved')).toBeTruthy();
  });

  it('keeps the local list after a failed save', async () => {
    tables.failures.save_pipeline = 'A pipeline needs a write step';
    render(<PipelineView />);
    await settle();
    fireEvent.click(within(card('c')).getByLabelText('Remove'));
    fireEvent.click(screen.getByText('Save changes'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('✗ A pipeline needs a write step');
    expect(card('c')).toBeNull();
    expect(screen.getByText('Save changes')).toBeTruthy();
  });

  it('stores a cleared number option as null', async () => {
    render(<PipelineView />);
    await settle();
    fireEvent.click(within(card('w')).getByText('Settings'));
    const input = within(card('w')).getByRole('spinbutton') as HTMLInputElement;
    expect(input.value).toBe('0.7');
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.click(screen.getByText('Save changes'));
    await settle();
    const sent = callsOf('save_pipeline')[0]?.[1] as { steps: Step[] };
    expect(sent.steps[1]?.config).toEqual({ temperature: null });
  });

  it('loads the steps again once the app is back, unless they are being edited, and not on other changes', async () => {
    render(<PipelineView />);
    await settle();
    const loads = () => callsOf('get_pipeline').length;
    const away = async () => {
      await act(async () => {
        setConnected(false);
        setConnected(true);
        await flush();
      });
    };
    expect(loads()).toBe(1);
    fireEvent.click(within(card('w')).getByText('Settings'));
    // Another brief's progress: the open step stays open.
    await act(async () => {
      for (const listener of [...changes]) listener();
      await flush();
    });
    expect(loads()).toBe(1);
    expect(within(card('w')).getByRole('spinbutton')).toBeTruthy();

    tables.answers.get_pipeline = { steps: [step('r', 'research'), step('w', 'write')], source: 'global' };
    await away();
    expect(loads()).toBe(2);
    expect(card('c')).toBeNull();

    fireEvent.click(within(card('r')).getByLabelText('On'));
    await away();
    expect(loads()).toBe(2);
    expect(screen.getByText('Save changes')).toBeTruthy();
  });
});
