import { useCallback, useState } from 'react';
import { call, errorText } from './lib/commandClient';
import type { Language } from './lib/commands';
import { useCommandData } from './lib/useCommandData';

export function App() {
  const [note, setNote] = useState('');

  const loadLanguages = useCallback(
    () =>
      call('content_languages').then(
        (languages) => {
          setNote('');
          return languages;
        },
        (reason: unknown) => {
          setNote(`✗ ${errorText(reason)}`);
          throw reason;
        },
      ),
    [],
  );
  const { data: languages } = useCommandData<Language[]>(loadLanguages, []);

  return (
    <main className="page">
      <header className="page-header">
        <h1>Quorvane</h1>
        <span className="version">v{__APP_VERSION__}</span>
      </header>
      <section className="card">
        <h2 id="languages-heading">Article languages</h2>
        {note && <p className={note.startsWith('✗') ? 'note note-error' : 'note'}>{note}</p>}
        <ul className="languages" aria-labelledby="languages-heading">
          {languages.map((language) => (
            <li key={language.code}>
              <span className="language-name">{language.name}</span>{' '}
              <code className="language-code">{language.code}</code>
            </li>
          ))}
        </ul>
      </section>
    </main>
  );
}
