import { LanguageProvider } from './i18n/language';
import { AppShell } from './shell/AppShell';

export function App() {
  return (
    <LanguageProvider>
      <AppShell />
    </LanguageProvider>
  );
}
