import { WarningMark } from '../../components/markIcons';
import { useT } from '../../i18n/language';
import { issueMessages } from '../../lib/siteChecks';
import type { Issue } from '../../lib/siteChecks';

export function IssueLine({ issue, onFix }: { issue: Issue | null; onFix?: (value: string) => void }) {
  const t = useT();
  if (!issue) return null;
  const known = issueMessages[issue.key];
  const message = known ? t(known, issue.params) : issue.key;
  const error = issue.level === 'error';
  return (
    <span className={error ? 'issue issue-error' : 'issue issue-warn'}>
      {error ? '✗ ' : <><WarningMark />{' '}</>}
      {message}
      {issue.fix && onFix && (
        <>
          {' '}
          <button type="button" className="link-button" onClick={() => onFix(issue.fix!.value)}>
            {t(issue.fix.label)}
          </button>
        </>
      )}
    </span>
  );
}
