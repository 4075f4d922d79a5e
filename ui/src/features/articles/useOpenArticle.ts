// The article open in the editor: the local record with its edits, its quality rows, its brief's
// status.

import { useCallback, useState } from 'react';
import { call } from '../../lib/commandClient';
import type { JsonObject } from '../../lib/commandTypes';
import type { Article, BriefStatus } from '../../lib/records';

export type EditorMode = 'visual' | 'html';

export interface OpenArticle {
  article: Article | null;
  /** Whether the local record holds edits that no action has stored yet. */
  dirty: boolean;
  /** Takes the local record as the stored one (after an action saved it). */
  markSaved: () => void;
  quality: JsonObject[];
  briefStatus: BriefStatus | null;
  mode: EditorMode;
  /** Raised on every load and mode switch; the visual editor is re-created with it. */
  editorKey: number;
  /** Reads the article, its quality rows and its brief's status; rejects when one of the first two fails. */
  open: (id: number) => Promise<void>;
  /** Reads the article record again (after image and publish actions); the record read. */
  reloadArticle: () => Promise<Article | null>;
  reloadQuality: () => Promise<void>;
  close: () => void;
  edit: (changes: Partial<Article>) => void;
  setMode: (mode: EditorMode) => void;
}

const asObject = (value: unknown): JsonObject | null =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as JsonObject) : null;

export function useOpenArticle(): OpenArticle {
  const [article, setArticleState] = useState<Article | null>(null);
  const [stored, setStored] = useState<Article | null>(null);
  const setArticle = (record: Article | null) => {
    setArticleState(record);
    setStored(record);
  };
  const [quality, setQuality] = useState<JsonObject[]>([]);
  const [briefStatus, setBriefStatus] = useState<BriefStatus | null>(null);
  const [mode, setModeState] = useState<EditorMode>('visual');
  const [editorKey, setEditorKey] = useState(0);
  const raiseKey = () => setEditorKey((key) => key + 1);

  const id = article?.id ?? null;

  const open = useCallback(async (articleId: number) => {
    const record = await call('get_article', { id: articleId });
    const rows = await call('get_quality', { id: articleId });
    let status: BriefStatus | null = null;
    if (record.brief_id !== null) {
      try {
        status = (await call('get_brief', { id: record.brief_id })).brief.status;
      } catch {
        status = null;
      }
    }
    setArticle(record);
    setQuality(rows.flatMap((row) => (asObject(row) ? [row as JsonObject] : [])));
    setBriefStatus(status);
    raiseKey();
  }, []);

  const reloadArticle = useCallback(async () => {
    if (id === null) return null;
    const record = await call('get_article', { id });
    setArticle(record);
    raiseKey();
    return record;
  }, [id]);

  const reloadQuality = useCallback(async () => {
    if (id === null) return;
    const rows = await call('get_quality', { id });
    setQuality(rows.flatMap((row) => (asObject(row) ? [row as JsonObject] : [])));
  }, [id]);

  return {
    article,
    quality,
    briefStatus,
    mode,
    editorKey,
    open,
    reloadArticle,
    reloadQuality,
    dirty: article !== stored && JSON.stringify(article) !== JSON.stringify(stored),
    markSaved: () => setStored(article),
    close: () => setArticle(null),
    edit: (changes) => setArticleState((current) => (current ? { ...current, ...changes } : current)),
    setMode: (next) => {
      setModeState(next);
      raiseKey();
    },
  };
}
