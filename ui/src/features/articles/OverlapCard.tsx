// The overlap check of the articles list: one report per site and the duplicate clean-up.

import { LiveResult } from '../../components/widgets';
import { useT } from '../../i18n/language';
import { useNote } from '../../i18n/note';
import { msg } from '../../i18n/translate';
import { call, errorText } from '../../lib/commandClient';
import type { OverlapItem, OverlapPair } from './api';
import { jsonText } from '../../lib/json';
import { cleanupNote, num } from './articleLogic';

export interface SiteOverlap {
  siteName: string;
  pairs: OverlapPair[];
  /** Why the site's report could not be read; its pairs are then unknown, not none. */
  error?: string;
}

// The advice sentences come from the core in English; the tables hold them.
export const overlapAdvice = [
  msg('Same subject: keep one, improve it with the best of the other and remove or redirect the other.'),
  msg('Close: give each its own search goal, shorten the shared part and link them to each other.'),
];

/**
 * Reads every site's overlap report at once; a site whose report fails carries its error. Rejects
 * only when the sites cannot be listed.
 */
export async function readOverlap(): Promise<SiteOverlap[]> {
  const sites = await call('list_sites');
  return Promise.all(
    sites.map(async (site): Promise<SiteOverlap> => {
      try {
        return { siteName: site.name, pairs: await call('overlap_report', { siteId: site.id }) };
      } catch (reason) {
        return { siteName: site.name, pairs: [], error: errorText(reason) };
      }
    }),
  );
}

interface Props {
  report: SiteOverlap[];
  onReport: (report: SiteOverlap[]) => void;
  onClose: () => void;
}

export function OverlapCard({ report, onReport, onClose }: Props) {
  const t = useT();
  const [note, setNote] = useNote();

  const cleanUp = async () => {
    try {
      const answer = await call('overlap_cleanup', { siteId: null });
      setNote((t) => cleanupNote(t, answer));
      onReport(await readOverlap());
    } catch (reason) {
      setNote(`✗ ${errorText(reason)}`);
    }
  };

  const side = (item: OverlapItem) =>
    `${jsonText(item?.title)} (${item?.kind === 'planned' ? t('planned') : t('article')})`;
  const withPairs = report.filter((site) => site.pairs.length > 0);
  const failed = report.filter((site) => site.error !== undefined);

  return (
    <div className="card overlap-card">
      <div className="box-head">
        <h2>{t('Overlap between articles')}</h2>
        <div className="row">
          <button type="button" className="btn btn-secondary" onClick={() => void cleanUp()}>
            {t('Clean up duplicates')}
          </button>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('Close')}
          </button>
        </div>
      </div>
      <p className="muted small">
        {t(
          'This also runs by itself once a day. Planned duplicates are cancelled (you can bring one back with Resend in the queue); articles that are already live are never touched.',
        )}
      </p>
      {note && (
        <LiveResult failed={note.startsWith('✗')} className={note.startsWith('✗') ? 'small error-text' : 'small'}>
          {note}
        </LiveResult>
      )}
      {failed.map((site, index) => (
        <p key={index} className="error-text" role="alert">
          ✗ {site.siteName}: {site.error}
        </p>
      ))}
      {withPairs.length === 0 ? (
        failed.length === 0 && <p>{t('No overlapping articles found.')}</p>
      ) : (
        withPairs.map((site, index) => (
          <div key={index} className="overlap-site">
            <h3>{site.siteName}</h3>
            {site.pairs.map((pair, at) => (
              <div key={at} className="box overlap-pair">
                <div>
                  {pair.level === 'duplicate' ? (
                    <span className="pill hue-red">{t('Same subject')}</span>
                  ) : (
                    // "close" as the level's word; the table's "Close" is the button.
                    <span className="pill hue-amber">{upperFirst(t('close'))}</span>
                  )}{' '}
                  {num(pair.score)}%
                </div>
                <div>{side(pair.a)}</div>
                <div>{side(pair.b)}</div>
                <div className="muted small">{t(jsonText(pair.advice))}</div>
              </div>
            ))}
          </div>
        ))
      )}
    </div>
  );
}

const upperFirst = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
