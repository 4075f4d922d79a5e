import { createContext, useCallback, useContext, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import { makeTranslator, readStoredLanguage, storeLanguage, uiLanguages } from './translate';
import type { Translate, UiLanguage } from './translate';

interface LanguageContextValue {
  language: UiLanguage;
  setLanguage: (language: UiLanguage) => void;
  t: Translate;
}

const LanguageContext = createContext<LanguageContextValue>({
  language: 'en',
  setLanguage: () => {},
  t: makeTranslator('en'),
});

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setState] = useState<UiLanguage>(() => readStoredLanguage());
  const setLanguage = useCallback((next: UiLanguage) => {
    setState(next);
    storeLanguage(next);
  }, []);
  const value = useMemo(
    () => ({ language, setLanguage, t: makeTranslator(language) }),
    [language, setLanguage],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export const useT = (): Translate => useContext(LanguageContext).t;

export function useLanguage(): [UiLanguage, (language: UiLanguage) => void] {
  const { language, setLanguage } = useContext(LanguageContext);
  return [language, setLanguage];
}

export function LanguageSwitch() {
  const [language, setLanguage] = useLanguage();
  const t = useT();
  return (
    <div className="lang-switch" role="group" aria-label={t('Language')}>
      {uiLanguages.map((entry) => (
        <button
          key={entry.code}
          type="button"
          className={entry.code === language ? 'current' : undefined}
          aria-pressed={entry.code === language}
          onClick={() => setLanguage(entry.code)}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}
